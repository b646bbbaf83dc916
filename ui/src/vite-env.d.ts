/// <reference types="vite/client" />

/** From the top CMakeLists.txt, through vite.config.ts's `define`. */
declare const __QUILLBOX_VERSION__: string;
declare const __QUILLBOX_PRODUCT_NAME__: string;
