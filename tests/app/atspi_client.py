"""A screen reader's view of the counter program, through the AT-SPI client library.

Switches assistive technology on in the session, waits for the application "Counter Demo",
reads the page in the order a reader walks it, presses its push button "Increment" three times
through the click action, reads "3" from the page, and sees the focus event when Tab focuses the
button. Prints one line per finding and exits 1 with the reason on the first thing that does not
hold."""

import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

DEADLINE_SECONDS = 30
READ_ROLES = (Atspi.Role.HEADING, Atspi.Role.LABEL, Atspi.Role.PUSH_BUTTON)
# The Action interface's one way to read an action's name is marked deprecated in this version.
warnings.simplefilter("ignore", DeprecationWarning)


def fail(reason):
    print("FAIL: " + reason, flush=True)
    sys.exit(1)


def pump(seconds):
    """Runs the main loop for a while, so that events are delivered."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(what, find):
    end = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        pump(0.1)
    fail("no " + what + " within %d s" % DEADLINE_SECONDS)


def walk(node):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from walk(child)


def find_node(root, role, name):
    for node in walk(root):
        if node.get_role() == role and node.get_name() == name:
            return node
    return None


def reading_order(node):
    """The names of what a reader says, in the order it walks the tree: each node before its
    children, children in the order the application gives them."""
    return [n.get_name() for n in walk(node) if n.get_role() in READ_ROLES]


def find_application(name):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == name:
            return application
    return None


def switch_assistive_technology_on():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                             GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


def main():
    Atspi.init()
    events = []

    def record(event):
        events.append((event.type, event.source.get_role(), event.source.get_name(),
                       event.detail1))

    listener = Atspi.EventListener.new(record)
    listener.register("object:state-changed")
    listener.register("focus:")
    listener.register("object:property-change:accessible-name")

    switch_assistive_technology_on()
    application = wait_for("application \"Counter Demo\"",
                           lambda: find_application("Counter Demo"))
    print("application: " + application.get_name(), flush=True)

    button = wait_for("push button \"Increment\"",
                      lambda: find_node(application, Atspi.Role.PUSH_BUTTON, "Increment"))
    actions = [button.get_action_name(i) for i in range(button.get_n_actions())]
    if actions != ["click"]:
        fail("the button's actions are %r" % actions)
    print("button: Increment, actions " + ",".join(actions), flush=True)

    page = find_node(application, Atspi.Role.FRAME, "Counter Demo")
    if page is None:
        fail("no frame \"Counter Demo\" in the application")
    print("page reads: " + " | ".join(reading_order(page)), flush=True)

    for _ in range(3):
        if not button.do_action(0):
            fail("the click action was refused")
        pump(0.2)
    count = wait_for("label \"3\"", lambda: find_node(application, Atspi.Role.LABEL, "3"))
    print("count reads: " + count.get_text(0, -1), flush=True)
    if not any(e[0].startswith("object:property-change:accessible-name") and e[2] == "3"
               for e in events):
        fail("no name change was announced for the count; saw %r" % events)
    print("announced: 3", flush=True)

    # The keyboard: the main window takes focus, and Tab moves it to the button.
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Counter Demo$"],
                            capture_output=True, text=True, check=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--window", window, "Tab"], check=True)
    wait_for("focus event on the button",
             lambda: any(e[0] == "object:state-changed:focused" and e[1] == Atspi.Role.PUSH_BUTTON
                         and e[2] == "Increment" and e[3] == 1 for e in events))
    states = button.get_state_set()
    if not states.contains(Atspi.StateType.FOCUSED):
        fail("the button does not say it is focused")
    print("focus: Increment", flush=True)

    # The updater's window (this build's feed is unreachable, so it reports the failure): a
    # dialog with its title, its message and its buttons; a button that leaves the tree is then
    # defunct, and asking about it harms nothing.
    dialog = wait_for("dialog \"Update failed\"",
                      lambda: find_node(application, Atspi.Role.DIALOG, "Update failed"))
    details = find_node(dialog, Atspi.Role.PUSH_BUTTON, "Show details")
    if details is None or find_node(dialog, Atspi.Role.PUSH_BUTTON, "OK") is None:
        fail("the dialog's buttons are not named by their text")
    labels = [node.get_name() for node in walk(dialog) if node.get_role() == Atspi.Role.LABEL]
    print("dialog: Update failed, %d labels, buttons Show details and OK" % len(labels), flush=True)
    if not details.do_action(0):
        fail("Show details was refused")
    wait_for("defunct state", lambda: details.get_state_set().contains(Atspi.StateType.DEFUNCT))
    print("gone: defunct, name %r" % details.get_name(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
