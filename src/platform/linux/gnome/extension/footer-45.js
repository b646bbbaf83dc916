
export default class HelperExtension extends Extension {
    enable() {
        this._helper = new Helper();
        this._helper.enable();
    }

    disable() {
        this._helper?.disable();
        this._helper = null;
    }
}
