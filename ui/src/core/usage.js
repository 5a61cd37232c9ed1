// Usage events: sent without waiting; a failure is never reported.
import { invokeCommand } from './bridge.js';

export function trackEvent(eventName, properties = {}) {
  try {
    invokeCommand('track_analytics', { eventName, properties }).catch(() => undefined);
  } catch {
    // lost, as usage events may be
  }
}

// The version and platform that several usage events carry.
export function appProps(appInfo) {
  return appInfo ? { version: appInfo.version, platform: appInfo.platform } : {};
}
