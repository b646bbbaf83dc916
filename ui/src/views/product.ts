// The product's name and version as the settings window shows them, from the
// top CMakeLists.txt (see vite.config.ts).
export const PRODUCT_NAME = __QUILLBOX_PRODUCT_NAME__;
export const VERSION = __QUILLBOX_VERSION__;
