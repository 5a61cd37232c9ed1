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
