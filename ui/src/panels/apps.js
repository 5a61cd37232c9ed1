// Stub until the connected-apps panels land.
export async function loadComposioToolkits() {}

export function handleComposioConnectedLink() {}
