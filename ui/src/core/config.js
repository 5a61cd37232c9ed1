// Where the page's outside links point. The text fonts are served by the
// application itself, so the font origin is the page's own.
export const webAppOrigin = 'https://app.quorvane.io';
export const telegramLinkOrigin = 'https://t.me';
export const docsSiteOrigin = 'https://docs.quorvane.io';
export const productSiteOrigin = 'https://quorvane.io';
export const webFontServiceOrigin = typeof location === 'undefined' ? '' : location.origin;

// The fixed outside pages the static markup links to.
export const siteLinks = Object.freeze({
  docs: `${docsSiteOrigin}/desktop-app.html`,
  terms: `${productSiteOrigin}/terms.html`,
  privacy: `${productSiteOrigin}/privacy.html`,
});

// Settings a test may change, the one way test settings reach the page: the
// page tests import this object and set its fields; the end-to-end tests set
// them through `window.qvTestSettings` (the same object, put there by
// globals.js). Each is read when it is needed. Empty: the shipped values.
//   createAgentPoll: { intervalMs, maxPolls } — the managed-bot poll's pace.
export const testSettings = {
  createAgentPoll: {},
};
