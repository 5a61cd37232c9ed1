// Stub until the notification preferences land.
export async function refreshNotificationPermission() {}
