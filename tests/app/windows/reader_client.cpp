// A screen reader's view of the program, as a Windows client reads it: starts the program, finds
// its window, reads the page through UI Automation and MSAA, presses the round button three times
// through MSAA's default action (Wine 8 implements no UI Automation pattern call, see
// docs/windows.md), and checks what a reader would hear: what the page holds, the count
// after the presses, and the name-change events of the count.
//
//   reader_client.exe PROGRAM.exe
//
// Prints what it reads; exits 0 when everything holds, 1 naming what did not.

#include <oleacc.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound for one waitForWindow call, so the main window and the updater's window get 60
// seconds apiece.
constexpr auto kWindowWait = std::chrono::seconds(60);
constexpr auto kCountWait = std::chrono::seconds(20);
constexpr LONG kRootObjectId = -25;  // UiaRootObjectId
constexpr int kNamePropertyId = 30005;
constexpr int kControlTypePropertyId = 30003;
constexpr int kFrameworkIdPropertyId = 30024;
constexpr int kWindowControlType = 50032;

// Added to by check(), which lets the run go on after a failure. At the end any value but 0 makes
// wmain print FAILED and return 1.
int failures = 0;

void check(bool holds, const std::string& what) {
  std::printf("%s: %s\n", holds ? "ok" : "FAILED", what.c_str());
  if (!holds) ++failures;
}

// UTF-16 to UTF-8; null gives an empty string, which covers a BSTR a call left unset. The first
// call measures with the terminating zero included, so "3" measures 2 and the string gets length
// 1. The second call writes that zero onto the string's own terminator. If measuring fails, size
// is 0, the result stays empty and the second call writes nothing.
std::string narrow(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

// One object of the tree as MSAA shows it.
struct Seen {
  LONG role = 0;
  std::string name;
  IAccessible* object = nullptr;  // owned by the walk that found it
};

// Child id for asking an object about itself instead of one of its children. walk() and the
// button's calls pass it because they already hold the object in question.
VARIANT self() {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = CHILDID_SELF;
  return child;
}

// The objects below `parent`, depth first, in the order MSAA's children come.
void walk(IAccessible* parent, std::vector<Seen>& seen) {
  LONG count = 0;
  // An object that cannot count its children is treated as a leaf; what was found so far stays in
  // the list.
  if (FAILED(parent->get_accChildCount(&count))) return;
  // MSAA child ids start at 1, because 0 is CHILDID_SELF and would name the parent again.
  for (LONG index = 1; index <= count; ++index) {
    VARIANT which;
    VariantInit(&which);
    which.vt = VT_I4;
    which.lVal = index;
    IDispatch* dispatch = nullptr;
    // A child that comes without an object of its own is left out of the list, and the walk goes
    // on with its next sibling.
    if (parent->get_accChild(which, &dispatch) != S_OK || dispatch == nullptr) continue;
    IAccessible* child = nullptr;
    dispatch->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&child));
    // QueryInterface took a reference of its own for child, so the one from get_accChild can go
    // whether or not the query succeeded.
    dispatch->Release();
    if (child == nullptr) continue;
    Seen entry;
    entry.object = child;
    BSTR name = nullptr;
    if (child->get_accName(self(), &name) == S_OK) entry.name = narrow(name);
    SysFreeString(name);
    VARIANT role;
    VariantInit(&role);
    // A role may also come as a string; such an entry keeps role 0 and matches none of the
    // ROLE_SYSTEM values looked for later.
    if (child->get_accRole(self(), &role) == S_OK && role.vt == VT_I4) entry.role = role.lVal;
    // Pushed before the recursion, so a parent stands ahead of its descendants. The copy takes no
    // extra reference: the one in child now belongs to the list and is given back by release().
    seen.push_back(entry);
    walk(child, seen);
  }
}

std::vector<Seen> readPage(IAccessible* client) {
  std::vector<Seen> seen;
  walk(client, seen);
  return seen;
}

// Gives back the references walk() collected, one per entry. Pointers copied out of the list, such
// as wmain's button, must not be used afterwards. The client object the walk started from is not
// in the list, so callers release it themselves.
void release(std::vector<Seen>& seen) {
  for (Seen& entry : seen) entry.object->Release();
  seen.clear();
}

// The count: the one text of the page that is a number.
std::string countOn(const std::vector<Seen>& page) {
  for (const Seen& entry : page) {
    // The empty name has to be ruled out separately: find_first_not_of finds nothing in it either,
    // and it would pass for a number.
    if (entry.role == ROLE_SYSTEM_STATICTEXT && !entry.name.empty() &&
        entry.name.find_first_not_of("0123456789") == std::string::npos) {
      return entry.name;
    }
  }
  // Empty means no count was found; wmain's loop then reads the page again until its deadline.
  return {};
}

HWND waitForWindow(const wchar_t* title) {
  // Looks for the exact title every 200 ms. A window that exists but is still hidden counts as not
  // there yet. Returns null once the time is up, which callers must check.
  const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND window = FindWindowW(nullptr, title)) {
      if (IsWindowVisible(window) != FALSE) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return nullptr;
}

// Runs the message loop for a while, so that WinEvents hooked out of context arrive.
void pumpFor(std::chrono::milliseconds time) {
  // Out-of-context events reach the hooking thread while it fetches messages, so onWinEvent runs
  // inside the PeekMessageW calls below. Sleeping without this loop would leave the events
  // undelivered.
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) DispatchMessageW(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Names in the order their events arrived, written by onWinEvent and read by wmain. It needs no
// lock, because out-of-context callbacks run on the thread that set the hook.
std::vector<std::string> nameChanges;

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
  IAccessible* accessible = nullptr;
  VARIANT which;
  VariantInit(&which);
  // The event carries ids and no text, so the object is fetched and asked for its name on
  // delivery. If the name has changed again by then, the newer one is recorded.
  if (AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child),
                                &accessible, &which) != S_OK) {
    return;
  }
  BSTR name = nullptr;
  if (accessible->get_accName(which, &name) == S_OK) nameChanges.push_back(narrow(name));
  SysFreeString(name);
  accessible->Release();
}

// The UI Automation side, through uiautomationcore.dll's node functions (the client API Wine 8
// implements): the window's element must carry what only the program's provider says.
void readThroughUiAutomation(HWND window) {
  using NodeFromHandle = HRESULT(WINAPI*)(HWND, HANDLE*);
  using GetPropertyValue = HRESULT(WINAPI*)(HANDLE, int, VARIANT*);
  using NodeRelease = BOOL(WINAPI*)(HANDLE);
  // Loaded at run time and looked up by name, so that a missing function becomes a failed check
  // instead of keeping this program from starting. The flag limits the search to the system
  // folder.
  HMODULE core = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto nodeFromHandle = reinterpret_cast<NodeFromHandle>(
      reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
  auto getPropertyValue = reinterpret_cast<GetPropertyValue>(
      reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
  auto nodeRelease = reinterpret_cast<NodeRelease>(
      reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
  if (nodeFromHandle == nullptr || getPropertyValue == nullptr || nodeRelease == nullptr) {
    check(false, "uiautomationcore.dll has the node functions");
    return;
  }
  HANDLE node = nullptr;
  const HRESULT found = nodeFromHandle(window, &node);
  check(SUCCEEDED(found) && node != nullptr, "UI Automation gives the window's element");
  if (node == nullptr) return;
  // Reads one string property of the node. A failed call or a value of another type gives an empty
  // string, which then fails the comparison below. The VARIANT owns its string, so it is cleared
  // after narrow() has copied the text.
  const auto text = [&](int property) {
    VARIANT value;
    VariantInit(&value);
    std::string result;
    if (SUCCEEDED(getPropertyValue(node, property, &value)) && value.vt == VT_BSTR) {
      result = narrow(value.bstrVal);
    }
    VariantClear(&value);
    return result;
  };
  VARIANT type;
  VariantInit(&type);
  // The result is not tested here: type starts out as VT_EMPTY, so a failed call shows up in the
  // VT_I4 check further down.
  getPropertyValue(node, kControlTypePropertyId, &type);
  const std::string name = text(kNamePropertyId);
  const std::string framework = text(kFrameworkIdPropertyId);
  std::printf("UI Automation: window element '%s', control type %ld, framework '%s'\n",
              name.c_str(), type.vt == VT_I4 ? type.lVal : 0L, framework.c_str());
  check(name == "Counter Demo", "the element is named by the window's title");
  check(type.vt == VT_I4 && type.lVal == kWindowControlType, "the element is a window");
  check(framework == "counter-toolkit", "the program's own provider answers for the window");
  nodeRelease(node);
}

// The updater's report that its check failed (the program's feed is on a closed port) is a window
// of the same toolkit: a reader finds its title and its buttons.
void readUpdaterWindow() {
  HWND report = waitForWindow(L"Counter Demo \u2014 Update failed");
  check(report != nullptr, "the updater's window titled 'Counter Demo \u2014 Update failed' shows");
  if (report == nullptr) return;
  IAccessible* client = nullptr;
  AccessibleObjectFromWindow(report, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                             reinterpret_cast<void**>(&client));
  check(client != nullptr, "MSAA gives the updater's window's client object");
  if (client == nullptr) return;
  // These entries hold references until release() below; the client object is released separately
  // after it.
  std::vector<Seen> seen = readPage(client);
  std::printf("the updater's window, through MSAA:\n");
  bool button = false;
  for (const Seen& entry : seen) {
    std::printf("  role %ld '%s'\n", entry.role, entry.name.c_str());
    // One push button with a name is enough; an unnamed one does not count, since a reader would
    // have nothing to say for it.
    button = button || (entry.role == ROLE_SYSTEM_PUSHBUTTON && !entry.name.empty());
  }
  check(button, "the updater's window has a named push button");
  release(seen);
  client->Release();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_client PROGRAM.exe\n");
    return 2;
  }
  // The quotes keep a path with spaces together as the program's first argument. CreateProcessW
  // may write into the command line, so it gets this string's own buffer and not a literal.
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION program{};
  if (CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &program) == FALSE) {
    std::fprintf(stderr, "error: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  HWND window = waitForWindow(L"Counter Demo");
  check(window != nullptr, "the window titled 'Counter Demo' shows");
  if (window != nullptr) {
    readThroughUiAutomation(window);

    IAccessible* client = nullptr;
    const HRESULT got =
        AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&client));
    check(got == S_OK && client != nullptr, "MSAA gives the window's client object");
    if (client != nullptr) {
      std::vector<Seen> page = readPage(client);
      std::printf("MSAA, in the order of its children:\n");
      for (const Seen& entry : page)
        std::printf("  role %ld '%s'\n", entry.role, entry.name.c_str());
      const std::vector<std::pair<LONG, std::string>> expected{
          {ROLE_SYSTEM_STATICTEXT, "Counter Demo Home Page"},
          {ROLE_SYSTEM_STATICTEXT, "You have pushed the button this many times:"},
          {ROLE_SYSTEM_STATICTEXT, "0"},
          {ROLE_SYSTEM_PUSHBUTTON, "Increment"}};
      // Equal size plus each expected entry found somewhere: a fifth object fails the check as
      // surely as a missing one. The order is printed above but not compared.
      bool complete = page.size() == expected.size();
      for (const auto& [role, name] : expected) {
        bool found = false;
        for (const Seen& entry : page) found = found || (entry.role == role && entry.name == name);
        complete = complete && found;
      }
      check(complete, "the page reads as the top bar's title, the text, the count 0, the button");

      // Set before the first press, or the changes the presses cause would go unheard. The process
      // id limits it to the started program, and thread 0 takes in all of that program's threads.
      HWINEVENTHOOK hook =
          SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, onWinEvent,
                          program.dwProcessId, 0, WINEVENT_OUTOFCONTEXT);
      // Borrowed from page without a reference of its own, so release(page) has to stay after the
      // presses.
      IAccessible* button = nullptr;
      for (const Seen& entry : page) {
        if (entry.role == ROLE_SYSTEM_PUSHBUTTON && entry.name == "Increment")
          button = entry.object;
      }
      check(button != nullptr, "a push button named 'Increment'");
      if (button != nullptr) {
        BSTR action = nullptr;
        button->get_accDefaultAction(self(), &action);
        check(narrow(action) == "Press", "its default action is 'Press'");
        SysFreeString(action);
        for (int press = 0; press < 3; ++press) {
          check(button->accDoDefaultAction(self()) == S_OK, "pressed through MSAA");
          // Gives the name-change event of this press time to arrive before the next press changes
          // the count again.
          pumpFor(std::chrono::milliseconds(300));
        }
      }
      release(page);

      std::string count;
      const auto deadline = std::chrono::steady_clock::now() + kCountWait;
      // The page is walked afresh in each round, since the objects of the first reading are
      // released and hold the old state. The loop ends as soon as the count is 3, or after 20
      // seconds with the last value read, which the check then reports.
      while (count != "3" && std::chrono::steady_clock::now() < deadline) {
        pumpFor(std::chrono::milliseconds(200));
        std::vector<Seen> now = readPage(client);
        count = countOn(now);
        release(now);
      }
      check(count == "3", "the count reads 3 after three presses (read '" + count + "')");
      // The tree can show 3 before the last event has been delivered, so messages are pumped a
      // little longer before the names are judged.
      pumpFor(std::chrono::milliseconds(500));
      std::string heard;
      for (const std::string& name : nameChanges) heard += " '" + name + "'";
      std::printf("name changes heard:%s\n", heard.c_str());
      // Just the last name heard has to be 3; the names before it are printed but not required.
      check(!nameChanges.empty() && nameChanges.back() == "3",
            "readers hear the count's name change to 3");
      if (hook != nullptr) UnhookWinEvent(hook);
      client->Release();
    }
    readUpdaterWindow();
    // Posted, not sent, so a busy window cannot hold this program up here; the wait below sets the
    // limit.
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  // Without a main window no WM_CLOSE was posted, and a program still running is ended here after
  // 20 seconds. A forced end is not counted as a failure.
  if (WaitForSingleObject(program.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(program.hProcess, 1);
  }
  CloseHandle(program.hThread);
  CloseHandle(program.hProcess);
  CoUninitialize();
  std::printf("%s\n", failures == 0 ? "PASSED" : "FAILED");
  return failures == 0 ? 0 : 1;
}
