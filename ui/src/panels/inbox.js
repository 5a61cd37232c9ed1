// Stub until the inbox panel lands.
export async function loadInboxItems() {}

export function showQuickInvoke() {}

export function hideQuickInvoke() {}
