// GNOME Shell 43–44: legacy imports, init() gives the extension object.
'use strict';

const {Clutter, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;

