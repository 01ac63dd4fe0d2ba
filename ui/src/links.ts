// Pages on the product's web site that the sidebar opens in the system browser.
export const LINKS = {
  documentation: 'https://dirozadorira.app/docs',
  support: 'https://dirozadorira.app/contact',
  whatsNew: 'https://dirozadorira.app/changelog',
} as const;
