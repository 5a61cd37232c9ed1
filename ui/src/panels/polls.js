// Stub until the poll loops land.
export function startInboxPolling() {}
export function startDesktopNotifPolling() {}
export function stopInboxPolling() {}
export function stopDesktopNotifPolling() {}
