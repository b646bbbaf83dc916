// The product's name and version as the settings window shows them.
export const PRODUCT_NAME = 'LumoTranslate';
export const VERSION = '1.0.0';
