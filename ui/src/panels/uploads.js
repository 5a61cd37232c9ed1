// Stub until uploads land.
export function handleStowbayUploadLink() {}
export function handleCliUploadEvent() {}
export function handleWatcherFileEvent() {}
export function handleUploadProgressEvent() {}
export function handleDropEvent() {}
export function triggerFilePicker() {}
