#!/usr/bin/env python3
"""The window as a screen reader meets it: the built program runs on a virtual display with Qt's
accessibility bridge on, and this walk reads it over AT-SPI (the accessibility bus), page by page.
On each page every object a writer can reach with the keyboard must have a name a screen reader can
speak, a role that says what it is, and a name that is more than its role; each page's buttons are
pressed through the accessibility interface as a screen reader's user does, and every menu opened
must be exposed with named entries. The world it walks in (a seeded workspace, a fake Substack, an
X account in the keyring) is made by the harness program.

    walk.py PROGRAM HARNESS [--pages name,name...] [--keep]

HARNESS "-" runs PROGRAM as a window that makes its own world, given the scratch folder.

Run inside a private D-Bus session with an unlocked keyring (scripts/run-tests.sh makes one)."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

GLib_Error = GLib.Error

GENERIC_ROLES = {
    Atspi.Role.INVALID,
    Atspi.Role.UNKNOWN,
    Atspi.Role.FILLER,
    Atspi.Role.PANEL,
    Atspi.Role.REDUNDANT_OBJECT,
    Atspi.Role.EXTENDED,
}
# The names of the roles above and of the common ones, as a name that only repeats its role would read.
ROLE_WORDS = {"button", "push button", "toggle button", "check box", "radio button", "combo box", "menu item",
              "menu", "list", "list item", "table", "table cell", "text", "entry", "editbar", "label", "panel",
              "filler", "scroll pane", "page tab", "page tab list", "slider", "spin button", "link", "unknown",
              "frame", "window", "dialog", "tool bar", "tree", "tree item", "canvas", "heading", "section"}


class WalkFailed(Exception):
    pass


def wait_for(what, predicate, timeout=20.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except GLib_Error:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise WalkFailed("timed out waiting for " + what)
        pause(interval)


def pause(seconds):
    """Waits, taking in meanwhile the events the program sends over the accessibility bus."""
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        left = deadline - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.02))


class Popups:
    """The menus the program announced. Qt leaves popups out of the application's children, so a
    screen reader learns of a menu only from its events (an entry taking the focus, the menu shown)
    and reads it through the object the event came from; this does the same."""

    EVENTS = ("object:state-changed:focused", "object:state-changed:showing", "object:children-changed", "window:")

    def __init__(self):
        self.menus = []
        self.listener = Atspi.EventListener.new(self.heard)
        for event in self.EVENTS:
            self.listener.register(event)

    def heard(self, event):
        source = event.source
        if role(source) == Atspi.Role.MENU_ITEM:
            try:
                source = source.get_parent()
            except GLib_Error:
                return
        if role(source) in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU) and source not in self.menus:
            self.menus.append(source)

    def showing(self):
        return [menu for menu in self.menus if has(menu, Atspi.StateType.SHOWING)]




class ScreenReader:
    """A screen reader's ear: it hears every event the program sends and, as Orca does, at once
    asks the object each event came from (and the child a children-changed names) for its name,
    role, states, parent and children, so that an object announced and then deleted is asked about
    while the program may still hold it."""

    EVENTS = ("focus:", "object:state-changed", "object:children-changed", "object:text-changed",
              "object:property-change", "object:visible-data-changed", "window:")

    def __init__(self):
        self.heard = 0
        self.listener = Atspi.EventListener.new(self.read)
        for event in self.EVENTS:
            self.listener.register(event)

    def read(self, event):
        self.heard += 1
        asked = [event.source]
        if isinstance(event.any_data, Atspi.Accessible):
            asked.append(event.any_data)
        for obj in asked:
            try:
                obj.clear_cache()
                obj.get_name()
                obj.get_role()
                obj.get_state_set()
                parent = obj.get_parent()
                if parent is not None:
                    parent.get_name()
                for i in range(min(obj.get_child_count(), 50)):
                    child = obj.get_child_at_index(i)
                    if child is not None:
                        child.get_name()
                        child.get_role()
            except GLib_Error:
                pass  # gone meanwhile: a reader moves on


def states(obj):
    try:
        return obj.get_state_set()
    except GLib_Error:
        return None


def has(obj, state):
    s = states(obj)
    return s is not None and s.contains(state)


def children(obj):
    try:
        count = obj.get_child_count()
    except GLib_Error:
        return []
    out = []
    for i in range(count):
        try:
            child = obj.get_child_at_index(i)
        except GLib_Error:
            child = None
        if child is not None:
            out.append(child)
    return out


def walk(obj, limit=60):
    """Every showing object below `obj`, depth first, with its path of ancestors."""
    stack = [(obj, ())]
    seen = 0
    while stack:
        node, path = stack.pop()
        seen += 1
        if seen > 20000:
            raise WalkFailed("the tree under %s does not end" % describe(obj))
        yield node, path
        if len(path) >= limit:
            continue
        for child in reversed(children(node)):
            if has(child, Atspi.StateType.SHOWING) or role(child) in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU):
                stack.append((child, path + (node,)))


def role(obj):
    """The object's role; INVALID for one that went away meanwhile."""
    try:
        return obj.get_role()
    except GLib_Error:
        return Atspi.Role.INVALID


def name_of(obj):
    try:
        return (obj.get_name() or "").strip()
    except GLib_Error:
        return ""


def role_of(obj):
    try:
        return obj.get_role_name() or ""
    except GLib_Error:
        return "?"


def describe(obj):
    name = name_of(obj)
    text = role_of(obj)
    if name:
        text += ' "%s"' % name
    try:
        description = (obj.get_description() or "").strip()
    except GLib_Error:
        description = ""
    if description:
        text += " (%s)" % description
    return text


def where(obj, path):
    """The object and the nearest ancestors that have a name, with the object's place among its siblings."""
    named_parents = [describe(p) for p in path if name_of(p)][-2:]
    try:
        place = "#%d" % obj.get_index_in_parent()
    except GLib_Error:
        place = ""
    return " > ".join(named_parents + [describe(obj) + place])


def problems_under(root):
    """What a screen reader could not speak among the focusable objects under `root`."""
    found = []
    for obj, path in walk(root):
        if not has(obj, Atspi.StateType.FOCUSABLE):
            continue
        kind = role(obj)
        if kind == Atspi.Role.INVALID and not has(obj, Atspi.StateType.SHOWING):
            continue  # gone while the walk read it
        name = name_of(obj)
        if kind in GENERIC_ROLES:
            found.append("generic role: " + where(obj, path))
        elif not name:
            found.append("no name: " + where(obj, path))
        elif name.lower() in ROLE_WORDS or name.lower() == role_of(obj).lower():
            found.append("a name that only repeats its role: " + where(obj, path))
    return found


def find(root, predicate, showing=True):
    for obj, _ in walk(root):
        try:
            if predicate(obj) and (not showing or has(obj, Atspi.StateType.SHOWING)):
                return obj
        except GLib_Error:
            continue
    return None


def named(name, roles=None):
    def predicate(obj):
        if name_of(obj) != name:
            return False
        return roles is None or role(obj) in roles
    return predicate


BUTTONS = (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.BUTTON if hasattr(Atspi.Role, "BUTTON") else Atspi.Role.PUSH_BUTTON,
           Atspi.Role.PAGE_TAB, Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON, Atspi.Role.LINK)


def action_names(obj):
    try:
        count = obj.get_n_actions()
    except (GLib_Error, AttributeError, NotImplementedError):
        return []
    return [obj.get_action_name(i) for i in range(count)]


def press(obj, preferred=("press", "click", "toggle", "showmenu", "show menu")):
    """Carries out the object's press (or click, toggle, show menu) action as a screen reader does."""
    names = [n.lower() for n in action_names(obj)]
    if "showmenu" in names and "press" not in names and "setfocus" in names:
        # A button with a menu opens it in a loop of its own, which answers the action only once
        # the menu closes: the reader's user takes it to the button and presses Space instead.
        if ACTIVE_APP is not None:
            ACTIVE_APP.activate()
        obj.do_action(names.index("setfocus"))
        wait_for("the focus on " + describe(obj), lambda: has(obj, Atspi.StateType.FOCUSED), timeout=5)
        key("space")
        return
    for wanted in preferred:
        if wanted in names:
            obj.do_action(names.index(wanted))
            return
    raise WalkFailed("%s offers no press action (it offers %s)" % (describe(obj), names or "none"))


# The program walked, once it runs: the keys go to its window.
ACTIVE_APP = None


class App:
    def __init__(self, program, harness, keep, planted=None):
        self.keep = keep
        self.scratch = tempfile.mkdtemp(prefix="quillmere-a11y-")
        self.processes = []
        self.display = self.start_display()
        self.harness = None
        env = dict(os.environ)
        arguments = [program]
        if harness is None:
            # A window that makes its own world in the scratch folder.
            arguments.append(self.scratch)
        else:
            self.harness = subprocess.Popen([harness, self.scratch], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            text=True)
            self.processes.append(self.harness)
            line = self.harness.stdout.readline().split()
            if len(line) != 2 or line[0] != "ready":
                raise WalkFailed("the harness did not get ready")
            env["QUILLMERE_ENDPOINTS"] = line[1]
        env.update({
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QUILLMERE_NATIVE_WORKSPACE": os.path.join(self.scratch, "workspace"),
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QT_MEDIA_BACKEND": "ffmpeg",
        })
        env.pop("QUILLMERE_STARTUP_PROBE", None)
        if planted:
            env["LD_PRELOAD"] = planted
            # In the sanitized build the preloaded library comes before the sanitizer's runtime,
            # which then refuses to start unless told that this order is meant.
            env["ASAN_OPTIONS"] = ":".join(o for o in (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
        self.log = open(os.path.join(self.scratch, "program.log"), "w")
        self.program = subprocess.Popen(arguments, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        cwd=self.scratch)
        self.processes.append(self.program)
        self.popups = Popups()
        self.app = wait_for("the program on the accessibility bus", self.find_app, timeout=60)
        self.window = wait_for("the window", lambda: find(self.app, lambda o: role(o) == Atspi.Role.FRAME))
        self.activate()
        global ACTIVE_APP
        ACTIVE_APP = self

    def activate(self):
        """Gives the window the keyboard. No window manager runs on the virtual display to do it, as
        a desktop does when the window opens or a dialog over it closes: xdotool does."""
        if has(self.window, Atspi.StateType.ACTIVE):
            return
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.program.pid), "--class", "quillmere",
                        "windowfocus", "--sync"], env=dict(os.environ, DISPLAY=self.display), check=True,
                       stdout=subprocess.DEVNULL, timeout=30)
        wait_for("the window to be active", lambda: has(self.window, Atspi.StateType.ACTIVE), timeout=10)

    def start_display(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise WalkFailed("Xvfb did not start")
            number += chunk
        os.close(read)
        display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = display
        return display

    def find_app(self):
        # A program that ended before it reached the bus never will: say why at once.
        if self.program.poll() is not None:
            self.log.flush()
            with open(self.log.name, errors="replace") as log:
                said = log.read().strip().splitlines()[-3:]
            raise WalkFailed("the program ended (status %s) before it reached the accessibility bus: %s"
                             % (self.program.returncode, " / ".join(said) or "it printed nothing"))
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if name_of(app).lower() == "quillmere" and app.get_process_id() == self.program.pid:
                return app
        return None

    def picture(self, name):
        """A picture of the virtual screen, where the tests leave theirs for a person to look at."""
        folder = os.environ.get("QUILLMERE_TEST_OUTPUT") or self.scratch
        folder = os.path.join(folder, "accessibility")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        done = subprocess.run(["import", "-window", "root", path], env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return path if done.returncode == 0 else None

    def alive(self):
        return self.program.poll() is None

    def close(self):
        for process in reversed(self.processes):
            if process is self.harness and process is not None and process.poll() is None:
                try:
                    process.stdin.close()
                    process.wait(timeout=20)
                except (subprocess.TimeoutExpired, BrokenPipeError):
                    pass
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()
        if not self.keep:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def program_output(self):
        with open(os.path.join(self.scratch, "program.log"), errors="replace") as log:
            return log.read()[-4000:]


class Walk:
    def __init__(self, app):
        self.app = app
        self.failures = []
        self.pressed = {}
        self.audited = []

    def top_levels(self):
        windows = [w for w in children(self.app.app) if has(w, Atspi.StateType.SHOWING)]
        return windows + self.app.popups.showing()

    def audit(self, page):
        if not self.app.alive():
            raise WalkFailed("the program ended on %s (status %s)" % (page, self.app.program.returncode))
        self.audited.append(page)
        found = []
        for top in self.top_levels():
            found += problems_under(top)
        for problem in sorted(set(found)):
            self.failures.append("%s: %s" % (page, problem))
        print("%-34s %s" % (page, "ok" if not found else "%d problems" % len(set(found))), flush=True)

    def shown(self, predicate, what, timeout=20.0):
        def look():
            for top in self.top_levels():
                hit = find(top, predicate)
                if hit is not None:
                    return hit
            return None
        return wait_for(what, look, timeout=timeout)

    def button(self, name, timeout=20.0):
        return self.shown(lambda o: name_of(o) == name and role(o) in BUTTONS and has(o, Atspi.StateType.ENABLED),
                          '"%s"' % name, timeout)

    def press_button(self, name, page):
        press(self.button(name))
        self.pressed.setdefault(page, name)

    def page(self, title):
        self.press_button(title, title)
        self.shown(lambda o: has(o, Atspi.StateType.SELECTED) and name_of(o) == title, "the %s page" % title)


# --- the pages -------------------------------------------------------------------------------------

def cells(root):
    return [o for o, _ in walk(root) if role(o) in (Atspi.Role.LIST_ITEM, Atspi.Role.TABLE_CELL, Atspi.Role.TREE_ITEM)]


def settle(walk_, quiet=0.3, timeout=10.0):
    """Waits until the shown tree stops changing (a page built, a menu filled)."""
    def count():
        return sum(1 for top in walk_.top_levels() for _ in walk(top))
    last = count()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pause(quiet)
        now = count()
        if now == last:
            return
        last = now


def key(name):
    """Presses and releases one key on the keyboard (xdotool types it through the X server)."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=10)


def choose_row(walk_, text, what):
    """Makes the row whose name holds `text` the current one as a screen reader's user does: the
    focus goes to its list, then the arrow keys move through the rows until that row has it."""
    def look():
        for top in walk_.top_levels():
            for cell in cells(top):
                if text in name_of(cell):
                    return cell
        return None
    cell = wait_for(what, look)
    if "toggle" in [n.lower() for n in action_names(cell)]:
        # A row of a list that keeps a selection is chosen through its own action.
        press(cell, ("toggle",))
        wait_for(what + " chosen", lambda: has(cell, Atspi.StateType.SELECTED), timeout=5)
        settle(walk_)
        return cell
    view = cell.get_parent()
    names = [n.lower() for n in action_names(view)]
    if "setfocus" not in names:
        raise WalkFailed("%s cannot take the focus" % describe(view))
    if ACTIVE_APP is not None:
        ACTIVE_APP.activate()
    view.do_action(names.index("setfocus"))
    wait_for("the focus in " + describe(view), lambda: has(view, Atspi.StateType.FOCUSED) or
             any(has(c, Atspi.StateType.FOCUSED) for c in children(view)), timeout=5)
    key("Home")
    for _ in range(view.get_child_count() + 1):
        if wait_for_quietly(lambda: has(cell, Atspi.StateType.FOCUSED), 1.0):
            break
        key("Down")
    else:
        raise WalkFailed("the arrow keys never reached " + what)
    settle(walk_)
    return cell


def wait_for_quietly(predicate, timeout):
    try:
        return wait_for("", predicate, timeout=timeout)
    except WalkFailed:
        return False


def shown_menu(walk_, what):
    return walk_.shown(lambda o: role(o) in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU) and
                       any(role(c) == Atspi.Role.MENU_ITEM for c in children(o)), what)


def menu_item(menu, name):
    for child in children(menu):
        if role(child) == Atspi.Role.MENU_ITEM and name_of(child) == name:
            return child
    raise WalkFailed('the menu has no "%s" (it has %s)' % (name, [name_of(c) for c in children(menu)]))


def press_with_keys(obj):
    """Takes the keyboard to `obj` through the accessibility interface and presses Space there."""
    ACTIVE_APP.activate()
    names = [n.lower() for n in action_names(obj)]
    if "setfocus" in names:
        obj.do_action(names.index("setfocus"))
    else:
        obj.grab_focus()
    wait_for("the focus on " + describe(obj), lambda: has(obj, Atspi.StateType.FOCUSED), timeout=5)
    key("space")


def choose_from_menu(walk_, button, item, page):
    """Opens the menu of `button` and picks `item` in it, through the accessibility interface."""
    walk_.press_button(button, page)
    menu = shown_menu(walk_, "the %s menu" % button)
    press(menu_item(menu, item))
    wait_for("the %s menu to close" % button, lambda: not has(menu, Atspi.StateType.SHOWING), timeout=10)
    settle(walk_)


def gone(walk_, name):
    return not any(find(top, named(name, BUTTONS)) for top in walk_.top_levels())


def walk_library_and_studio(w):
    # The sidebar and the library with the preview of a draft.
    w.page("Library")
    choose_row(w, "Harbour lights", "the draft in the library")
    w.audit("Library and its preview")
    w.press_button("Bookmark", "Library and its preview")
    settle(w)

    # The studio on that draft, and the review sheet of the post.
    w.press_button("Open in studio", "Library and its preview")
    w.button("Post now…")
    settle(w)
    w.audit("Writing studio")
    w.press_button("Post now…", "Writing studio")
    w.button("Post now on X")
    settle(w)
    w.audit("Review sheet")
    w.press_button("Close", "Review sheet")
    wait_for("the review sheet to close", lambda: gone(w, "Post now on X"))


def walk_research_replies_analytics(w):
    # Research, Replies and Analytics, each with one of its switches pressed.
    for title, switch in (("Research", "Research sources and setup"), ("Replies", "Ignored"), ("Analytics", "LinkedIn")):
        w.page(title)
        settle(w)
        w.audit(title)
        w.press_button(switch, title)
        settle(w)
        w.audit(title + " after " + switch)


def walk_settings(w):
    # Every settings section.
    w.page("Settings")
    settle(w)
    sections = [name_of(b) for top in w.top_levels() for b, path in walk(top)
                if b.get_role() == Atspi.Role.PUSH_BUTTON and any(name_of(p) == "Settings sections" for p in path)]
    if len(sections) < 5:
        raise WalkFailed("the settings sections are not exposed as a named list of buttons (found %s)" % sections)
    for section in sections:
        # A section that is a page of its own (Connections) leaves Settings: it is come back to.
        if not wait_for_quietly(lambda: find(w.app.window, named("Settings sections")), 0.5):
            w.page("Settings")
        w.press_button(section, "Settings")
        settle(w)
        w.audit("Settings: " + section)

    # The restore review of a backup, chosen in the file dialog.
    w.press_button("Storage & backups", "Settings")
    w.press_button("Import / Restore…", "Settings: Storage & backups")
    dialog = w.shown(lambda o: role(o) in (Atspi.Role.DIALOG, Atspi.Role.FILE_CHOOSER), "the file dialog")
    entry = wait_for("the file name field", lambda: find(dialog, lambda o: role(o) == Atspi.Role.TEXT and
                                                         has(o, Atspi.StateType.EDITABLE) and "name" in name_of(o).lower()))
    entry.set_text_contents(os.path.join(w.app.scratch, "backup.zip"))
    press(wait_for('"Open"', lambda: find(dialog, named("Open", BUTTONS))))
    w.button("Restore backup", timeout=30)
    settle(w)
    w.audit("Restore review")
    w.press_button("Cancel", "Restore review")
    wait_for("the restore review to close", lambda: gone(w, "Restore backup"))


def choose_newsletter_card(w, title):
    w.page("Schedule")
    w.press_button("Ready to schedule", "Schedule")
    choose_row(w, title, "the card of " + title)
    w.button("Newsletter actions")
    settle(w)


def open_actions_menu(w, page):
    """Opens the chosen card's Actions menu as a screen reader's user does, and returns it."""
    w.press_button("Newsletter actions", page)
    menu = shown_menu(w, "the card's Actions menu")
    settle(w)
    for item in children(menu):
        if role(item) == Atspi.Role.MENU_ITEM and not name_of(item):
            w.failures.append("%s: no name: %s" % (page, where(item, (menu,))))
    return menu


def leave(w, page, button, until_gone):
    w.press_button(button, page)
    wait_for(page + " to close", lambda: gone(w, until_gone))
    settle(w)


def walk_schedule(w):
    # The schedule with a newsletter card chosen: its action bar and its Actions menu.
    choose_newsletter_card(w, "Harbour letter")
    w.audit("Schedule with a card chosen")
    menu = open_actions_menu(w, "Schedule with a card chosen")
    w.audit("Schedule: the card's Actions menu")
    key("Escape")
    wait_for("the Actions menu to close", lambda: not has(menu, Atspi.StateType.SHOWING), timeout=10)

    # The newsletter's time with its calendar.
    w.press_button("Choose a time…", "Schedule with a card chosen")
    w.button("In 5 minutes", timeout=30)
    settle(w)
    w.audit("Newsletter time and its calendar")
    leave(w, "Newsletter time and its calendar", "Back", "In 5 minutes")

    # The newsletter editor, and its settings beside the text.
    w.press_button("Edit draft", "Schedule with a card chosen")
    w.button("Show newsletter settings", timeout=30)
    settle(w)
    w.audit("Newsletter editor")
    w.press_button("Show newsletter settings", "Newsletter editor")
    settle(w)
    w.audit("Newsletter editor with its settings")
    leave(w, "Newsletter editor", "Back", "Show newsletter settings")


def check_held_entries(w, held, page):
    """A reader keeps the menu entries it was told of and may ask about them later: each entry of
    an earlier opening of a menu must still answer with its role and name."""
    for entry, name in held:
        try:
            entry.clear_cache()
        except GLib_Error:
            pass
        if role(entry) != Atspi.Role.MENU_ITEM or name_of(entry) != name:
            w.failures.append('%s: the entry "%s" of an earlier opening of the menu is gone' % (page, name))


def send_newsletter(w, title, held):
    """Sends the newsletter `title` from its send page, opened from its card's Actions menu, reading
    the page at each step as a screen reader does; the page closes itself after the send. `held`
    gathers the menu's entries as a reader keeps them, and those of the earlier sends are asked
    about again once the menu has opened anew."""
    choose_newsletter_card(w, title)
    menu = open_actions_menu(w, "Schedule with a card chosen")
    check_held_entries(w, held, "Schedule: the card's Actions menu opened again")
    held.extend((item, name_of(item)) for item in children(menu) if role(item) == Atspi.Role.MENU_ITEM)
    review = next((c for c in children(menu) if role(c) == Atspi.Role.MENU_ITEM and name_of(c).startswith("Review")),
                  None)
    if review is None:
        raise WalkFailed("the Actions menu of %s offers no review (it has %s)" % (title, [name_of(c) for c in children(menu)]))
    press(review)
    page = "Newsletter send page of " + title
    for step in ("Save to Substack", "Review newsletter", "Publish newsletter"):
        button = w.button(step, timeout=30)
        settle(w)
        w.audit("%s (%s)" % (page, step))
        # As the reader's user does: the keyboard goes to the button and Space presses it, so the
        # page holds the focus when it closes itself after the send.
        press_with_keys(button)
        w.pressed.setdefault(page, step)
    # The page closes itself once Substack confirmed the send, back to the schedule's cards.
    w.shown(lambda o: role(o) == Atspi.Role.LIST and name_of(o) == "Schedule",
            "the send page of %s to close after its send" % title, timeout=60)
    settle(w)
    w.audit("Schedule after sending " + title)


def walk_sends(w):
    # Three newsletters sent one after the other while a screen reader reads every event.
    w.app.reader = ScreenReader()
    held = []
    for title in ("Harbour letter", "Winter letter", "Spring letter"):
        send_newsletter(w, title, held)
    settle(w, quiet=1.0)
    check_held_entries(w, held, "Schedule after three sends")
    w.audit("Schedule after three sends")
    if w.app.reader.heard == 0:
        raise WalkFailed("the screen reader heard no event from the program")


SECTIONS = (
    ("library", walk_library_and_studio),
    ("pages", walk_research_replies_analytics),
    ("settings", walk_settings),
    ("schedule", walk_schedule),
    # Needs a window signed in to Substack (accessibility_window, with "-" for the harness).
    ("sends", walk_sends),
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("harness")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--planted", metavar="LIBRARY",
                        help="the walk's own check: LIBRARY, preloaded into the program, plants one button with no "
                             "name in the window, and the walk passes only when it reports that button and nothing else")
    parser.add_argument("--pages", default=",".join(name for name, _ in SECTIONS if name != "sends"),
                        help="the parts of the window to walk, in order")
    arguments = parser.parse_args()
    sections = dict(SECTIONS)
    chosen = arguments.pages.split(",")
    unknown = [name for name in chosen if name not in sections]
    if unknown:
        parser.error("no such part of the window: " + ", ".join(unknown))
    app = None
    status = 1
    try:
        harness = None if arguments.harness == "-" else os.path.abspath(arguments.harness)
        planted = os.path.abspath(arguments.planted) if arguments.planted else None
        app = App(os.path.abspath(arguments.program), harness, arguments.keep, planted)
        walker = Walk(app)
        try:
            for name in chosen:
                sections[name](walker)
        finally:
            if walker.failures:
                print("\n".join(walker.failures))
                print("%d objects a screen reader cannot speak" % len(walker.failures))
        if planted:
            caught = [f for f in walker.failures if "no name: " in f and "push button" in f]
            if walker.failures and len(caught) == len(walker.failures):
                print("the walk reported the planted button")
                status = 0
            else:
                print("the walk missed the planted button")
        elif not walker.failures:
            status = 0
    except WalkFailed as failure:
        print("FAILED: %s" % failure)
        if app is not None:
            print(app.program_output())
            picture = app.picture("failure")
            if picture:
                print("the screen then: " + picture)
            for top in Walk(app).top_levels():
                for obj, path in walk(top):
                    if has(obj, Atspi.StateType.FOCUSABLE):
                        print("  " * min(len(path), 12) + describe(obj))
    finally:
        if app is not None:
            app.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
