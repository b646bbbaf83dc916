// The helper's body, shared by every shell version: the build puts the
// version's imports before it and its entry point after it.
//
// On GNOME on Wayland an application cannot grab a key combination, send
// keys, read the selection while another window has the focus, learn which
// window is in front, or read the screen without the desktop's dialog. The shell can: this object offers those few
// things on the session bus, to the app's own executables only.

const OBJECT_PATH = '/com/lumotranslate/app/ShellHelper';
const INTERFACE = 'com.lumotranslate.app.ShellHelper';
// Raised when a method or signal changes meaning; the app checks it.
const INTERFACE_VERSION = 2;
// Executables (file names) allowed to call; the build fills them in.
const ALLOWED_EXECUTABLES = [@ALLOWED_EXECUTABLES@];

const INTERFACE_XML = `<node>
  <interface name="${INTERFACE}">
    <property name="Version" type="u" access="read"/>
    <method name="Subscribe"/>
    <method name="GrabAccelerator">
      <arg name="accelerator" type="s" direction="in"/>
      <arg name="action" type="u" direction="out"/>
    </method>
    <method name="UngrabAccelerator">
      <arg name="action" type="u" direction="in"/>
      <arg name="released" type="b" direction="out"/>
    </method>
    <method name="SendKeys">
      <arg name="chords" type="aau" direction="in"/>
    </method>
    <method name="GetSelection">
      <arg name="selection" type="s" direction="in"/>
      <arg name="text" type="s" direction="out"/>
    </method>
    <method name="SetSelection">
      <arg name="selection" type="s" direction="in"/>
      <arg name="text" type="s" direction="in"/>
    </method>
    <method name="SelectionState">
      <arg name="clipboard_generation" type="t" direction="out"/>
      <arg name="primary_generation" type="t" direction="out"/>
      <arg name="primary_window" type="t" direction="out"/>
    </method>
    <method name="FocusedWindow">
      <arg name="window" type="a{sv}" direction="out"/>
    </method>
    <method name="WindowInfo">
      <arg name="id" type="t" direction="in"/>
      <arg name="window" type="a{sv}" direction="out"/>
    </method>
    <method name="ActivateWindow">
      <arg name="id" type="t" direction="in"/>
      <arg name="focused" type="b" direction="out"/>
    </method>
    <method name="IsLocked">
      <arg name="locked" type="b" direction="out"/>
    </method>
    <method name="PickArea">
      <arg name="path" type="s" direction="in"/>
      <arg name="area" type="(iiii)" direction="out"/>
      <arg name="stage" type="(ii)" direction="out"/>
    </method>
    <signal name="Activated">
      <arg name="action" type="u"/>
    </signal>
    <signal name="SelectionChanged">
      <arg name="selection" type="s"/>
      <arg name="generation" type="t"/>
    </signal>
    <signal name="FocusChanged"/>
  </interface>
</node>`;

const ERROR_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const ERROR_FAILED = `${INTERFACE}.Error.Failed`;

// Synthesized keys join the modifiers the user still holds (the rest of the
// shortcut): wait for them to go up first, at most this long.
const HELD_MODIFIERS_BOUND_MS = 1500;
// The user drags a screen area within this time, else it is cancelled.
const PICK_BOUND_MS = 120000;
const OVERVIEW_BOUND_MS = 1500;
// A window the app activated for its keys is theirs for this long.
const ACTIVATED_FOR_KEYS_MS = 10000;
const REFOCUS_BOUND_MS = 1000;
const POLL_MS = 20;

function modifierMask() {
    return Clutter.ModifierType.SHIFT_MASK | Clutter.ModifierType.CONTROL_MASK |
        Clutter.ModifierType.MOD1_MASK | Clutter.ModifierType.SUPER_MASK |
        Clutter.ModifierType.HYPER_MASK | Clutter.ModifierType.META_MASK |
        Clutter.ModifierType.MOD4_MASK;
}

function selectionType(name) {
    if (name === 'clipboard')
        return St.ClipboardType.CLIPBOARD;
    if (name === 'primary')
        return St.ClipboardType.PRIMARY;
    return null;
}

// The seat's backend moved to the stage's context in shell 48.
function clutterBackend() {
    try {
        const context = global.stage.context;
        if (context && context.get_backend)
            return context.get_backend();
    } catch (e) {
        // older shells have no context on the stage
    }
    return Clutter.get_default_backend();
}

var Helper = class Helper {
    constructor() {
        this._callers = new Map();      // unique name -> {allowed: Promise<bool>, watch, subscribed}
        this._grabs = new Map();        // action -> {owner, accelerator}
        this._generation = {clipboard: 0, primary: 0};
        this._primaryWindow = 0;        // the window in front when PRIMARY last changed
        this._activated = null;         // {window, at, sender}: the last ActivateWindow's window
        this._signals = [];
    }

    enable() {
        this._keyboard = clutterBackend().get_default_seat().create_virtual_device(
            Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._connect(global.display, 'accelerator-activated', (display, action) => this._onAccelerator(action));
        this._connect(global.display, 'notify::focus-window', () => this._emitToSubscribers('FocusChanged', null));
        const selection = global.display.get_selection();
        this._connect(selection, 'owner-changed', (sel, type) => this._onOwnerChanged(type));
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
    }

    disable() {
        this._object?.unexport();
        this._object = null;
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        for (const action of [...this._grabs.keys()])
            this._ungrab(action);
        for (const caller of this._callers.values()) {
            if (caller.watch)
                Gio.bus_unwatch_name(caller.watch);
        }
        this._callers.clear();
        this._keyboard = null;
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    // The property anyone may read: it says nothing about the user.
    get Version() {
        return INTERFACE_VERSION;
    }

    // --- who may call ---------------------------------------------------

    // Whether `sender` runs one of the allowed executables; asked once per
    // connection, and the connection's grabs end when its name goes.
    _allowed(sender) {
        let caller = this._callers.get(sender);
        if (caller)
            return caller.allowed;
        caller = {allowed: null, watch: 0, subscribed: false, pid: 0};
        this._callers.set(sender, caller);
        caller.allowed = new Promise(resolve => {
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
                Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                    try {
                        const [pid] = connection.call_finish(result).deepUnpack();
                        caller.pid = pid;
                        const exe = GLib.file_read_link(`/proc/${pid}/exe`);
                        resolve(ALLOWED_EXECUTABLES.includes(GLib.path_get_basename(exe)));
                    } catch (e) {
                        resolve(false);
                    }
                });
        });
        caller.watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender, Gio.BusNameWatcherFlags.NONE,
            null, () => this._forget(sender));
        return caller.allowed;
    }

    _forget(sender) {
        const caller = this._callers.get(sender);
        if (!caller)
            return;
        if (caller.watch)
            Gio.bus_unwatch_name(caller.watch);
        this._callers.delete(sender);
        for (const [action, grab] of [...this._grabs]) {
            if (grab.owner === sender)
                this._ungrab(action);
        }
    }

    // Runs `body(params, sender)` for an allowed caller and answers with its
    // result: a GLib.Variant, nothing, or a Promise of either.
    _serve(invocation, params, body) {
        const sender = invocation.get_sender();
        this._allowed(sender).then(allowed => {
            if (!allowed) {
                invocation.return_dbus_error(ERROR_DENIED, 'only the app may use this helper');
                return null;
            }
            return Promise.resolve(body(params, sender)).then(reply => {
                invocation.return_value(reply ?? null);
            });
        }).catch(e => {
            invocation.return_dbus_error(ERROR_FAILED, e instanceof Error ? e.message : String(e));
        });
    }

    _emitTo(sender, name, params) {
        try {
            Gio.DBus.session.emit_signal(sender, OBJECT_PATH, INTERFACE, name, params);
        } catch (e) {
            // the caller went away meanwhile
        }
    }

    _emitToSubscribers(name, params) {
        for (const [sender, caller] of this._callers) {
            if (caller.subscribed)
                this._emitTo(sender, name, params);
        }
    }

    SubscribeAsync(params, invocation) {
        this._serve(invocation, params, (p, sender) => {
            this._callers.get(sender).subscribed = true;
        });
    }

    // --- accelerators -----------------------------------------------------

    GrabAcceleratorAsync(params, invocation) {
        this._serve(invocation, params, ([accelerator], sender) => {
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action !== Meta.KeyBindingAction.NONE) {
                // Never on the lock screen or in a modal dialog of the shell.
                Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                    Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW);
                this._grabs.set(action, {owner: sender, accelerator});
            }
            return new GLib.Variant('(u)', [action]);
        });
    }

    UngrabAcceleratorAsync(params, invocation) {
        this._serve(invocation, params, ([action], sender) => {
            const grab = this._grabs.get(action);
            const released = !!grab && grab.owner === sender && this._ungrab(action);
            return new GLib.Variant('(b)', [released]);
        });
    }

    _ungrab(action) {
        this._grabs.delete(action);
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        return global.display.ungrab_accelerator(action);
    }

    _onAccelerator(action) {
        const grab = this._grabs.get(action);
        if (!grab || Main.sessionMode.isLocked)
            return;
        this._emitTo(grab.owner, 'Activated', new GLib.Variant('(u)', [action]));
    }

    // --- keys -------------------------------------------------------------

    // Resolves once `ready()` holds, polling; rejects with `why` after `bound`.
    _waitFor(ready, boundMs, why) {
        return new Promise((resolve, reject) => {
            if (ready()) {
                resolve();
                return;
            }
            let waited = 0;
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, POLL_MS, () => {
                waited += POLL_MS;
                if (ready()) {
                    resolve();
                    return GLib.SOURCE_REMOVE;
                }
                if (waited >= boundMs) {
                    reject(new Error(why));
                    return GLib.SOURCE_REMOVE;
                }
                return GLib.SOURCE_CONTINUE;
            });
        });
    }

    // A window of the caller's own that the shell focused when it was mapped
    // (the app's loading indicator) must not receive the keys meant for the
    // window the caller activated a moment ago: that one gets the focus back.
    async _refocusForKeys(sender) {
        const activated = this._activated;
        const focus = global.display.focus_window;
        const pid = this._callers.get(sender)?.pid;
        if (!activated || activated.sender !== sender || !focus || focus === activated.window || !pid)
            return;
        if (focus.get_pid() !== pid || GLib.get_monotonic_time() - activated.at > ACTIVATED_FOR_KEYS_MS * 1000)
            return;
        if (!global.get_window_actors().some(a => a.meta_window === activated.window))
            return;
        Main.activateWindow(activated.window);
        await this._waitFor(() => global.display.focus_window === activated.window, REFOCUS_BOUND_MS,
            'the window for the keys did not take the focus back');
    }

    // Each chord: evdev key codes, pressed in order and released in reverse.
    // Sent once the user's own modifiers are up and the overview is closed
    // (a window behind the overview has no keyboard focus).
    SendKeysAsync(params, invocation) {
        this._serve(invocation, params, async ([chords], sender) => {
            if (Main.sessionMode.isLocked)
                throw new Error('the screen is locked');
            await this._waitFor(() => (global.get_pointer()[2] & modifierMask()) === 0,
                HELD_MODIFIERS_BOUND_MS, 'the shortcut\'s keys are still held down');
            if (Main.overview.visible)
                Main.overview.hide();
            await this._waitFor(() => !Main.overview.visible && !Main.overview.animationInProgress,
                OVERVIEW_BOUND_MS, 'the overview did not close');
            await this._refocusForKeys(sender);
            for (const chord of chords) {
                const now = () => GLib.get_monotonic_time();
                for (const code of chord)
                    this._keyboard.notify_key(now(), code, Clutter.KeyState.PRESSED);
                for (const code of [...chord].reverse())
                    this._keyboard.notify_key(now(), code, Clutter.KeyState.RELEASED);
            }
        });
    }

    // --- selections -------------------------------------------------------

    GetSelectionAsync(params, invocation) {
        this._serve(invocation, params, ([which]) => {
            const type = selectionType(which);
            if (type === null)
                throw new Error(`no selection named ${which}`);
            return new Promise(resolve => {
                St.Clipboard.get_default().get_text(type, (clipboard, text) => {
                    resolve(new GLib.Variant('(s)', [text ?? '']));
                });
            });
        });
    }

    // Text only: the shell offers one format per selection.
    SetSelectionAsync(params, invocation) {
        this._serve(invocation, params, ([which, text]) => {
            const type = selectionType(which);
            if (type === null)
                throw new Error(`no selection named ${which}`);
            St.Clipboard.get_default().set_text(type, text);
            // Set by us, not by a window.
            if (type === St.ClipboardType.PRIMARY)
                this._primaryWindow = 0;
        });
    }

    SelectionStateAsync(params, invocation) {
        this._serve(invocation, params, () => new GLib.Variant('(ttt)',
            [this._generation.clipboard, this._generation.primary, this._primaryWindow]));
    }

    _onOwnerChanged(type) {
        let which;
        if (type === Meta.SelectionType.SELECTION_CLIPBOARD)
            which = 'clipboard';
        else if (type === Meta.SelectionType.SELECTION_PRIMARY)
            which = 'primary';
        else
            return;
        this._generation[which] += 1;
        // The shell does not say which client set a selection; the window
        // with the keyboard focus is the one the user selected in.
        if (which === 'primary') {
            const focus = global.display.focus_window;
            this._primaryWindow = focus ? focus.get_id() : 0;
        }
        this._emitToSubscribers('SelectionChanged', new GLib.Variant('(st)', [which, this._generation[which]]));
    }

    // --- windows ----------------------------------------------------------

    _findWindow(id) {
        const actor = global.get_window_actors().find(a => a.meta_window.get_id() === id);
        return actor ? actor.meta_window : null;
    }

    FocusedWindowAsync(params, invocation) {
        this._serve(invocation, params, () => this._describe(global.display.focus_window));
    }

    // An empty answer: the window is gone.
    WindowInfoAsync(params, invocation) {
        this._serve(invocation, params, ([id]) => this._describe(this._findWindow(id)));
    }

    _describe(window) {
        const info = {};
        if (window) {
            const app = Shell.WindowTracker.get_default().get_window_app(window);
            info.id = new GLib.Variant('t', window.get_id());
            info.wm_class = new GLib.Variant('s', window.get_wm_class() ?? '');
            info.app_id = new GLib.Variant('s', window.get_gtk_application_id() ??
                window.get_sandboxed_app_id() ?? (app ? app.get_id() : '') ?? '');
            info.pid = new GLib.Variant('i', window.get_pid());
            info.title = new GLib.Variant('s', window.get_title() ?? '');
            info.client = new GLib.Variant('s',
                window.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland');
        }
        return new GLib.Variant('(a{sv})', [info]);
    }

    ActivateWindowAsync(params, invocation) {
        this._serve(invocation, params, ([id], sender) => {
            const window = this._findWindow(id);
            if (!window)
                return new GLib.Variant('(b)', [false]);
            this._activated = {window, at: GLib.get_monotonic_time(), sender};
            if (global.display.focus_window !== window)
                Main.activateWindow(window);
            return new GLib.Variant('(b)', [global.display.focus_window === window]);
        });
    }

    IsLockedAsync(params, invocation) {
        this._serve(invocation, params, () => new GLib.Variant('(b)', [Main.sessionMode.isLocked]));
    }

    // --- screen areas -----------------------------------------------------

    // The screen as it is now, written as a PNG to `path` (a file of the
    // caller's), then the rectangle the user drags over it in stage
    // coordinates, with the stage's size (the picture may have more pixels).
    // An empty rectangle: cancelled (Escape, another button, a click).
    PickAreaAsync(params, invocation) {
        this._serve(invocation, params, async ([path]) => {
            if (Main.sessionMode.isLocked)
                throw new Error('the screen is locked');
            if (this._picking)
                throw new Error('a screen area is being picked already');
            this._picking = true;
            try {
                await this._screenshot(path);
                const area = await this._drag();
                return new GLib.Variant('((iiii)(ii))', [area, [global.stage.width, global.stage.height]]);
            } finally {
                this._picking = false;
            }
        });
    }

    _screenshot(path) {
        const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.PRIVATE, null);
        return new Promise((resolve, reject) => {
            new Shell.Screenshot().screenshot(false, stream, (shooter, result) => {
                try {
                    shooter.screenshot_finish(result);
                    stream.close(null);
                    resolve();
                } catch (e) {
                    reject(e);
                }
            });
        });
    }

    // A dimmed layer over everything with a crosshair; the rectangle follows the drag.
    _drag() {
        return new Promise(resolve => {
            const layer = new St.Widget({
                reactive: true, can_focus: true, x: 0, y: 0,
                width: global.stage.width, height: global.stage.height,
                style: 'background-color: rgba(0, 0, 0, 0.12);',
            });
            const box = new St.Widget({
                visible: false,
                style: 'border: 1px solid #2563eb; background-color: rgba(37, 99, 235, 0.15);',
            });
            layer.add_child(box);
            Main.uiGroup.add_child(layer);
            const grab = Main.pushModal(layer);
            global.display.set_cursor(Meta.Cursor.CROSSHAIR);
            layer.grab_key_focus();
            let start = null;
            let done = false;
            const rectangle = (x, y) => {
                const [x0, y0] = start;
                return [Math.round(Math.min(x0, x)), Math.round(Math.min(y0, y)),
                    Math.round(Math.abs(x - x0)), Math.round(Math.abs(y - y0))];
            };
            const finish = area => {
                if (done)
                    return;
                done = true;
                GLib.source_remove(timeout);
                Main.popModal(grab);
                global.display.set_cursor(Meta.Cursor.DEFAULT);
                layer.destroy();
                resolve(area);
            };
            const timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, PICK_BOUND_MS, () => {
                finish([0, 0, 0, 0]);
                return GLib.SOURCE_REMOVE;
            });
            layer.connect('button-press-event', (actor, event) => {
                if (event.get_button() !== 1)
                    finish([0, 0, 0, 0]);
                else
                    start = event.get_coords();
                return Clutter.EVENT_STOP;
            });
            layer.connect('motion-event', (actor, event) => {
                if (start) {
                    const [x, y, w, h] = rectangle(...event.get_coords());
                    box.set_position(x, y);
                    box.set_size(w, h);
                    box.show();
                }
                return Clutter.EVENT_STOP;
            });
            layer.connect('button-release-event', (actor, event) => {
                if (start && event.get_button() === 1) {
                    const area = rectangle(...event.get_coords());
                    // A click without a drag picks nothing.
                    finish(area[2] > 2 && area[3] > 2 ? area : [0, 0, 0, 0]);
                }
                return Clutter.EVENT_STOP;
            });
            layer.connect('key-press-event', (actor, event) => {
                if (event.get_key_symbol() === Clutter.KEY_Escape)
                    finish([0, 0, 0, 0]);
                return Clutter.EVENT_STOP;
            });
        });
    }
};
