// Stub until the settings panel lands.
import { switchPanel } from '../core/panels.js';

export function showSettings() {
  switchPanel('settings');
}
