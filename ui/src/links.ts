// Pages on the product's web site. The sidebar and the about box open them in a new browsing
// context, which the host hands to the system browser.
export const LINKS = {
  website: 'https://dirozadorira.app/',
  documentation: 'https://dirozadorira.app/docs',
  support: 'https://dirozadorira.app/contact',
  whatsNew: 'https://dirozadorira.app/changelog',
} as const;
