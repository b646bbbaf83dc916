// The GNOME suite's stand-in for the user (loaded in the test session only):
// keys pressed on a keyboard of their own, so the shell treats them as the
// user's (held modifiers, accelerators); a pointer of its own (drags); the
// input source; a combination another program holds; PRIMARY set as a
// window's selection would be; the app's extension reporting an older
// interface version, as the code left running after an upgrade does.
'use strict';

const {Clutter, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const Keyboard = imports.ui.status.keyboard;

const XML = `<node>
  <interface name="com.lumotranslate.test.User">
    <method name="Key"><arg type="u" direction="in"/><arg type="b" direction="in"/></method>
    <method name="SetLayout"><arg type="u" direction="in"/></method>
    <method name="TakeAccelerator"><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
    <method name="SetPrimary"><arg type="s" direction="in"/></method>
    <method name="ShowOverview"><arg type="b" direction="in"/></method>
    <method name="SetClipboard"><arg type="s" direction="in"/></method>
    <method name="Activate"><arg type="s" direction="in"/></method>
    <method name="GetClipboard"><arg type="s" direction="out"/></method>
    <method name="Pointer"><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="Button"><arg type="b" direction="in"/></method>
    <method name="WindowRect"><arg type="s" direction="in"/><arg type="(iiii)" direction="out"/></method>
    <method name="ModalCount"><arg type="i" direction="out"/></method>
    <method name="PretendHelperVersion"><arg type="u" direction="in"/></method>
  </interface>
</node>`;

class User {
    enable() {
        this._keyboard = Clutter.get_default_backend().get_default_seat().create_virtual_device(
            Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._pointer = Clutter.get_default_backend().get_default_seat().create_virtual_device(
            Clutter.InputDeviceType.POINTER_DEVICE);
        this._object = Gio.DBusExportedObject.wrapJSObject(XML, this);
        this._object.export(Gio.DBus.session, '/com/lumotranslate/test/User');
        this._taken = [];
    }

    disable() {
        this._object.unexport();
        for (const action of this._taken)
            global.display.ungrab_accelerator(action);
    }

    // 0: the helper's own version again.
    PretendHelperVersion(version) {
        const helper = Main.extensionManager.lookup('quillbox@lumotranslate.com')?.stateObj;
        if (!helper)
            throw new Error('the app\'s extension is not loaded');
        if (version)
            Object.defineProperty(helper, 'Version', {get: () => version, configurable: true});
        else
            delete helper.Version;
    }

    Key(code, down) {
        this._keyboard.notify_key(GLib.get_monotonic_time(), code,
            down ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
    }

    SetLayout(index) {
        Keyboard.getInputSourceManager().inputSources[index].activate(true);
    }

    TakeAccelerator(accelerator) {
        const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
        if (action) {
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.ALL);
            this._taken.push(action);
        }
        return action;
    }

    SetPrimary(text) {
        St.Clipboard.get_default().set_text(St.ClipboardType.PRIMARY, text);
    }

    // As a click on it would: the window of that class comes to the front.
    Activate(wmClass) {
        const actor = global.get_window_actors().find(a => a.meta_window.get_wm_class() === wmClass);
        if (actor)
            Main.activateWindow(actor.meta_window);
    }

    SetClipboard(text) {
        St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
    }

    GetClipboardAsync(params, invocation) {
        St.Clipboard.get_default().get_text(St.ClipboardType.CLIPBOARD, (clipboard, text) => {
            invocation.return_value(new GLib.Variant('(s)', [text ?? '']));
        });
    }

    Pointer(x, y) {
        this._pointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
    }

    // The left button.
    Button(down) {
        this._pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
            down ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
    }

    // The frame of the window of that class, in stage coordinates.
    WindowRect(wmClass) {
        const actor = global.get_window_actors().find(a => a.meta_window.get_wm_class() === wmClass);
        if (!actor)
            return [0, 0, 0, 0];
        const r = actor.meta_window.get_frame_rect();
        return [r.x, r.y, r.width, r.height];
    }

    // Above zero while something of the shell's (an overlay) holds the input.
    ModalCount() {
        return Main.modalCount;
    }

    ShowOverview(shown) {
        if (shown)
            Main.overview.show();
        else
            Main.overview.hide();
    }
}

/* exported init */
function init() {
    return new User();
}
