
/* exported init */
function init() {
    return new Helper();
}
