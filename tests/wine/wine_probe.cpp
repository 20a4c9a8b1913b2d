// Test helper of the Wine end-to-end tests: reads and drives the windows of the program under test.
//
// It runs under wine64 as a process of its own inside the same wineserver as the setup, so every
// window of the setup is reachable through the ordinary cross-process calls: window enumeration,
// WM_GETTEXT/WM_SETTEXT, BM_GETCHECK, a posted BM_CLICK. One command per invocation (see kUsage).
// Results go to stdout as UTF-8 with LF line endings, whatever the code page of the process, so
// that shell tests can compare them with literal texts; failures go to stderr with exit status 1,
// usage errors with 2. Messages that another process must answer are sent with a time-out, so a
// hung program under test fails the command instead of hanging the test.
//
// A window argument (WINDOW below) is either the exact caption of a visible top-level window or
// "class:NAME" for one of that window class. When several windows match, one that is not a
// message box is taken, since a message box can share its caption with the dialog that owns it;
// message boxes have their own commands (waitbox, boxbutton).
//
// Records that hold texts (list, controls, waitbox, lnk) are one line each: control characters
// inside a text are written as <LF>, <CR>, <TAB> or <xHH>, which no Windows path can contain.
// gettext and caption print the text as it is.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "platform/platform.h"
#include "settings/paths.h"

namespace {

const char kUsage[] =
    "usage: wine_probe COMMAND ARGS...\n"
    "  list                          visible top-level windows and their children\n"
    "  waitwin WINDOW SECONDS        wait until WINDOW exists\n"
    "  controls WINDOW               one line per child control\n"
    "  gettext WINDOW ID             text of a control\n"
    "  settext WINDOW ID TEXT        set the text of a control (WM_SETTEXT)\n"
    "  getcheck WINDOW ID            check state of a button: 0, 1 or 2\n"
    "  click WINDOW ID               post BM_CLICK to a control; does not wait\n"
    "  setcheck WINDOW ID 0|1        click a check box until it has that state\n"
    "  caption WINDOW                the window's caption\n"
    "  window WINDOW                 style, extended style, rectangle, topmost\n"
    "  waitbox SECONDS               wait for a message box; print caption|text|icon\n"
    "  boxbutton ID                  post BM_CLICK to a button of the message box\n"
    "  lnk PATH                      read a shell link: path, args, workdir, desc, icon\n"
    "  mklnk PATH TARGET ARGS WORKDIR DESC   write a shell link\n"
    "  destroy CLASS                 send WM_DESTROY to the first window of CLASS\n"
    "  langid                        GetSystemDefaultLangID in hex\n"
    "  acp                           GetACP, the ANSI code page, in decimal\n"
    "  hold PATH SHARE SECONDS       open a file for reading, sharing it as SHARE says (letters\n"
    "                                r, w, d for read, write, delete; - for none), print 'held',\n"
    "                                keep it open that long, as a virus scanner would\n"
    "  move FROM TO                  MoveFileExW, replacing TO; print 'moved' or 'error N' (the\n"
    "                                Win32 error), as a program of the user would rename a file\n"
    "  newfolders TARGET OTHER       make the folder TARGET and its missing levels as the setup\n"
    "                                does, twice (the second time it exists), then the entry\n"
    "                                file sub\\new.txt below it and below the missing OTHER; print each\n"
    "                                folder creation asked of the system: path, result and the\n"
    "                                DACL given, as SDDL ('inherited' when none is given)\n"
    "  planted FOLDER                the setup's replace of a temporary file below FOLDER: one it\n"
    "                                made, then the same again, then one planted under the\n"
    "                                name of one it made; print each result and what stands\n"
    "  shortname PATH                GetShortPathNameW of an existing file\n"
    "  standing FOLDER NAME          the name the setup's rules see for the entry NAME below\n"
    "                                FOLDER (the long name of what stands there)\n"
    "WINDOW: an exact caption, or class:NAME. ID: decimal, or hex with 0x.\n";

constexpr UINT kSendTimeoutMs = 5000;  // a program under test that takes longer counts as hung
constexpr DWORD kPollMs = 50;
constexpr int kMaxWindows = 256;
constexpr int kTextCapacity = 4096;  // wide characters; longer texts are cut

// ---- output -----------------------------------------------------------------------------------

void WriteUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  char* const buffer = size > 1 ? static_cast<char*>(malloc(size)) : nullptr;
  if (buffer && WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, size, nullptr, nullptr) == size)
    fwrite(buffer, 1, size - 1, stdout);
  free(buffer);
}

// A text inside a one-line record: control characters become visible markers.
void WriteField(const wchar_t* text) {
  wchar_t buffer[kTextCapacity * 6 + 1];
  int n = 0;
  for (const wchar_t* p = text; *p && n < kTextCapacity * 6 - 6; p++) {
    if (*p >= 0x20) {
      buffer[n++] = *p;
      continue;
    }
    const wchar_t* marker = *p == L'\n' ? L"<LF>" : *p == L'\r' ? L"<CR>" : *p == L'\t' ? L"<TAB>"
                                                                                      : nullptr;
    wchar_t hex[8];
    if (!marker) {
      swprintf(hex, 8, L"<x%02X>", static_cast<unsigned>(*p));
      marker = hex;
    }
    while (*marker) buffer[n++] = *marker++;
  }
  buffer[n] = 0;
  WriteUtf8(buffer);
}

int Fail(const char* what, const wchar_t* detail = nullptr) {
  fputs("wine_probe: ", stderr);
  fputs(what, stderr);
  if (detail) {
    fputs(": ", stderr);
    char buffer[kTextCapacity * 3 + 1];
    if (WideCharToMultiByte(CP_UTF8, 0, detail, -1, buffer, sizeof buffer, nullptr, nullptr) > 0)
      fputs(buffer, stderr);
  }
  fputs("\n", stderr);
  return 1;
}

// ---- windows ----------------------------------------------------------------------------------

struct WindowList {
  HWND windows[kMaxWindows];
  int count;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM list) {
  WindowList* const l = reinterpret_cast<WindowList*>(list);
  if (IsWindowVisible(window) && l->count < kMaxWindows) l->windows[l->count++] = window;
  return TRUE;
}

// Visible top-level windows, topmost first.
void VisibleTopLevel(WindowList* list) {
  list->count = 0;
  EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(list));
}

void ClassOf(HWND window, wchar_t* name, int capacity) {
  if (!GetClassNameW(window, name, capacity)) name[0] = 0;
}

// The control's text through WM_GETTEXT, which works for controls of another process;
// empty when the owner does not answer in time.
void ControlText(HWND control, wchar_t* text) {
  DWORD_PTR ignored = 0;
  text[0] = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, kTextCapacity, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored))
    text[0] = 0;
  text[kTextCapacity - 1] = 0;
}

bool IsTextStatic(HWND control) {
  wchar_t name[64];
  ClassOf(control, name, 64);
  if (_wcsicmp(name, L"Static") != 0) return false;
  const LONG type = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
  return type != SS_ICON && type != SS_BITMAP && type != SS_ENHMETAFILE && type != SS_OWNERDRAW;
}

// The text of a child for a listing. A picture static answers WM_GETTEXT with the ordinal of its
// resource (0xFFFF, or 0xFF for a control of an ANSI dialog, then the number); it is shown as a
// resource script writes it: #1.
void ChildText(HWND control, wchar_t* text) {
  ControlText(control, text);
  wchar_t name[64];
  ClassOf(control, name, 64);
  if ((text[0] == 0xFFFF || text[0] == 0xFF) && text[1] && _wcsicmp(name, L"Static") == 0 &&
      !IsTextStatic(control))
    swprintf(text, kTextCapacity, L"#%u", static_cast<unsigned>(text[1]));
}

// The message text of a message box: a text static whose id is 0xFFFF. A picture static with
// id -1 in a dialog of the program under test does not count.
HWND MessageBoxText(HWND window) {
  wchar_t name[64];
  ClassOf(window, name, 64);
  if (wcscmp(name, L"#32770") != 0) return nullptr;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetDlgCtrlID(child) & 0xFFFF) == 0xFFFF && IsTextStatic(child)) return child;
  }
  return nullptr;
}

bool Matches(HWND window, const wchar_t* selector) {
  wchar_t text[kTextCapacity];
  if (wcsncmp(selector, L"class:", 6) == 0) {
    ClassOf(window, text, kTextCapacity);
    return wcscmp(text, selector + 6) == 0;
  }
  // GetWindowTextW reads the caption the system keeps; it sends nothing to the other process.
  if (!GetWindowTextW(window, text, kTextCapacity)) text[0] = 0;
  return wcscmp(text, selector) == 0;
}

HWND FindTopLevel(const wchar_t* selector) {
  WindowList list;
  VisibleTopLevel(&list);
  HWND box = nullptr;
  for (int i = 0; i < list.count; i++) {
    if (!Matches(list.windows[i], selector)) continue;
    if (!MessageBoxText(list.windows[i])) return list.windows[i];
    if (!box) box = list.windows[i];
  }
  return box;
}

HWND FindMessageBox() {
  WindowList list;
  VisibleTopLevel(&list);
  for (int i = 0; i < list.count; i++)
    if (MessageBoxText(list.windows[i])) return list.windows[i];
  return nullptr;
}

// Polls until find() gives a window or `seconds` have passed.
template <typename Find>
HWND WaitFor(double seconds, Find find) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    if (HWND window = find()) return window;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(kPollMs);
  }
}

bool ParseNumber(const wchar_t* text, long* value) {
  wchar_t* end = nullptr;
  *value = wcstol(text, &end, 0);
  return end != text && *end == 0;
}

bool ParseSeconds(const wchar_t* text, double* seconds) {
  wchar_t* end = nullptr;
  *seconds = wcstod(text, &end);
  return end != text && *end == 0 && *seconds >= 0;
}

// The child of `window` with the given id, searched directly so that a 16-bit id (0xFFFF) and its
// sign-extended form (-1) both match.
HWND FindControl(HWND window, long id) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int own = GetDlgCtrlID(child);
    if (own == id || (own & 0xFFFF) == (id & 0xFFFF)) return child;
  }
  return nullptr;
}

// Window and control from the WINDOW and ID arguments; reports what is missing.
bool ResolveControl(const wchar_t* selector, const wchar_t* idText, HWND* control) {
  long id = 0;
  if (!ParseNumber(idText, &id)) {
    Fail("not a control id", idText);
    return false;
  }
  HWND window = FindTopLevel(selector);
  if (!window) {
    Fail("no such window", selector);
    return false;
  }
  *control = FindControl(window, id);
  if (!*control) {
    Fail("no such control", idText);
    return false;
  }
  return true;
}

bool IsButton(HWND control) {
  wchar_t name[64];
  ClassOf(control, name, 64);
  return _wcsicmp(name, L"Button") == 0;
}

int CheckState(HWND control) {
  DWORD_PTR state = 0;
  if (!SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &state))
    return -1;
  return static_cast<int>(state);
}

// ---- commands -----------------------------------------------------------------------------------

void PrintRect(const char* label, const RECT& r) {
  printf("%s%ld,%ld,%ld,%ld", label, r.left, r.top, r.right, r.bottom);
}

int ListWindows() {
  WindowList list;
  VisibleTopLevel(&list);
  wchar_t name[256], text[kTextCapacity];
  for (int i = 0; i < list.count; i++) {
    HWND window = list.windows[i];
    RECT r;
    GetWindowRect(window, &r);
    ClassOf(window, name, 256);
    if (!GetWindowTextW(window, text, kTextCapacity)) text[0] = 0;
    printf("window\t");
    WriteField(name);
    printf("\t");
    WriteField(text);
    PrintRect("\t", r);
    printf("\n");
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      GetWindowRect(child, &r);
      ClassOf(child, name, 256);
      ChildText(child, text);
      printf("  child\t%d\t", GetDlgCtrlID(child));
      WriteField(name);
      printf("\t");
      WriteField(text);
      PrintRect("\t", r);
      printf("\tvisible=%d\n", IsWindowVisible(child) ? 1 : 0);
    }
  }
  return 0;
}

int WaitWindow(const wchar_t* selector, const wchar_t* secondsText) {
  double seconds = 0;
  if (!ParseSeconds(secondsText, &seconds)) return Fail("not a number of seconds", secondsText);
  if (!WaitFor(seconds, [&] { return FindTopLevel(selector); }))
    return Fail("timed out waiting for window", selector);
  return 0;
}

// One line per control, in z order (the template order of a dialog):
// id, class, visible, enabled, check (buttons; '-' otherwise), style, exstyle,
// client=rectangle in the window's client coordinates, screen=rectangle, center=x,y, text.
int ListControls(const wchar_t* selector) {
  HWND window = FindTopLevel(selector);
  if (!window) return Fail("no such window", selector);
  wchar_t name[256], text[kTextCapacity];
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT screen, client;
    GetWindowRect(child, &screen);
    client = screen;
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&client), 2);
    ClassOf(child, name, 256);
    ChildText(child, text);
    printf("id=%d\tclass=", GetDlgCtrlID(child));
    WriteField(name);
    printf("\tvisible=%d\tenabled=%d\tcheck=", IsWindowVisible(child) ? 1 : 0,
           IsWindowEnabled(child) ? 1 : 0);
    if (IsButton(child))
      printf("%d", CheckState(child));
    else
      printf("-");
    printf("\tstyle=0x%08lX\texstyle=0x%08lX",
           static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)),
           static_cast<unsigned long>(GetWindowLongW(child, GWL_EXSTYLE)));
    PrintRect("\tclient=", client);
    PrintRect("\tscreen=", screen);
    printf("\tcenter=%ld,%ld\ttext=", (screen.left + screen.right) / 2,
           (screen.top + screen.bottom) / 2);
    WriteField(text);
    printf("\n");
  }
  return 0;
}

int GetText(const wchar_t* selector, const wchar_t* id) {
  HWND control;
  if (!ResolveControl(selector, id, &control)) return 1;
  wchar_t text[kTextCapacity];
  ControlText(control, text);
  WriteUtf8(text);
  printf("\n");
  return 0;
}

int SetText(const wchar_t* selector, const wchar_t* id, const wchar_t* text) {
  HWND control;
  if (!ResolveControl(selector, id, &control)) return 1;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &result) ||
      !result)
    return Fail("WM_SETTEXT failed on control", id);
  return 0;
}

int GetCheck(const wchar_t* selector, const wchar_t* id) {
  HWND control;
  if (!ResolveControl(selector, id, &control)) return 1;
  const int state = CheckState(control);
  if (state < 0) return Fail("no answer to BM_GETCHECK from control", id);
  printf("%d\n", state);
  return 0;
}

// Posted, not sent: the click may open a modal window, whose loop would keep a sent message
// from returning.
int Click(HWND control, const wchar_t* id) {
  if (!PostMessageW(control, BM_CLICK, 0, 0)) return Fail("cannot post BM_CLICK to control", id);
  return 0;
}

int ClickControl(const wchar_t* selector, const wchar_t* id) {
  HWND control;
  if (!ResolveControl(selector, id, &control)) return 1;
  return Click(control, id);
}

// A click, as a user would make it, so that the dialog procedure sees BN_CLICKED; then waits
// until the state has changed. A three-state box may need a second click.
int SetCheck(const wchar_t* selector, const wchar_t* id, const wchar_t* wantedText) {
  HWND control;
  if (!ResolveControl(selector, id, &control)) return 1;
  if (wcscmp(wantedText, L"0") != 0 && wcscmp(wantedText, L"1") != 0)
    return Fail("the state must be 0 or 1", wantedText);
  const int wanted = wantedText[0] - L'0';
  for (int clicks = 0; clicks < 3; clicks++) {
    const int before = CheckState(control);
    if (before < 0) return Fail("no answer to BM_GETCHECK from control", id);
    if (before == wanted) return 0;
    if (Click(control, id)) return 1;
    if (!WaitFor(kSendTimeoutMs / 1000.0,
                 [&] { return CheckState(control) != before ? control : nullptr; }))
      return Fail("the click did not change the check state of control", id);
  }
  return Fail("cannot reach the check state on control", id);
}

int Caption(const wchar_t* selector) {
  HWND window = FindTopLevel(selector);
  if (!window) return Fail("no such window", selector);
  wchar_t text[kTextCapacity];
  if (!GetWindowTextW(window, text, kTextCapacity)) text[0] = 0;
  WriteUtf8(text);
  printf("\n");
  return 0;
}

int WindowInfo(const wchar_t* selector) {
  HWND window = FindTopLevel(selector);
  if (!window) return Fail("no such window", selector);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  RECT r;
  GetWindowRect(window, &r);
  printf("style=0x%08lX\texstyle=0x%08lX", static_cast<unsigned long>(style),
         static_cast<unsigned long>(exStyle));
  PrintRect("\trect=", r);
  printf("\ttopmost=%d\n", (exStyle & WS_EX_TOPMOST) ? 1 : 0);
  return 0;
}

// ---- message boxes ---------------------------------------------------------------------------

// The standard icons a message box can show, by the name the probe prints.
struct StandardIcon {
  const char* name;
  LPCSTR id;
};
const StandardIcon kBoxIcons[] = {
    {"error", IDI_HAND},
    {"question", IDI_QUESTION},
    {"warning", IDI_EXCLAMATION},
    {"information", IDI_ASTERISK},
};

// A 32-bit top-down DIB section of the icon's size, selected into a memory DC.
struct Capture {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
  DWORD* pixels;
  int size;
};

bool OpenCapture(Capture* c, int size) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  c->size = size;
  c->dc = CreateCompatibleDC(nullptr);
  c->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  c->pixels = static_cast<DWORD*>(bits);
  c->previous = c->dc && c->bitmap ? SelectObject(c->dc, c->bitmap) : nullptr;
  return c->previous != nullptr;
}

void CloseCapture(Capture* c) {
  if (c->previous) SelectObject(c->dc, c->previous);
  if (c->bitmap) DeleteObject(c->bitmap);
  if (c->dc) DeleteDC(c->dc);
}

// The icon a message box shows. Icon handles belong to their process under Wine, so the box's
// handle cannot be compared with the standard icons; its pixels can. The icon static's area is
// read from the screen and compared with each standard icon drawn here on the same background.
// "none" when the box shows no icon, "unknown" when no standard icon matches (for instance while
// the box is still being painted or another window covers it).
const char* BoxIcon(HWND box) {
  HWND icon = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[64];
    ClassOf(child, name, 64);
    if (_wcsicmp(name, L"Static") == 0 &&
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child))
      icon = child;
  }
  // The handle is useless here but for one thing: a box without an icon has none.
  DWORD_PTR handle = 0;
  if (!icon || !SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                    &handle) ||
      !handle)
    return "none";
  const int size = GetSystemMetrics(SM_CXICON);
  POINT origin = {0, 0};
  ClientToScreen(icon, &origin);
  Capture screen, drawn;
  const bool open = OpenCapture(&screen, size) && OpenCapture(&drawn, size);
  const char* best = "unknown";
  if (open) {
    HDC desktop = GetDC(nullptr);
    BitBlt(screen.dc, 0, 0, size, size, desktop, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, desktop);
    const DWORD background = screen.pixels[0];
    int bestScore = size * size * 9 / 10;  // at least 90 % of the pixels equal
    for (const StandardIcon& candidate : kBoxIcons) {
      for (int i = 0; i < size * size; i++) drawn.pixels[i] = background;
      GdiFlush();
      DrawIconEx(drawn.dc, 0, 0, LoadIconA(nullptr, candidate.id), size, size, 0, nullptr,
                 DI_NORMAL);
      GdiFlush();
      int score = 0;
      for (int i = 0; i < size * size; i++)
        score += (screen.pixels[i] & 0xFFFFFF) == (drawn.pixels[i] & 0xFFFFFF);
      if (score > bestScore) {
        bestScore = score;
        best = candidate.name;
      }
    }
  }
  CloseCapture(&drawn);
  CloseCapture(&screen);
  return best;
}

int WaitBox(const wchar_t* secondsText) {
  double seconds = 0;
  if (!ParseSeconds(secondsText, &seconds)) return Fail("not a number of seconds", secondsText);
  HWND box = WaitFor(seconds, FindMessageBox);
  if (!box) return Fail("timed out waiting for a message box");
  wchar_t text[kTextCapacity];
  if (!GetWindowTextW(box, text, kTextCapacity)) text[0] = 0;
  WriteField(text);
  printf("|");
  ControlText(MessageBoxText(box), text);
  WriteField(text);
  // A box that has just appeared may not have painted its icon yet.
  const char* icon = BoxIcon(box);
  for (int i = 0; i < 20 && !strcmp(icon, "unknown"); i++) {
    Sleep(kPollMs);
    icon = BoxIcon(box);
  }
  printf("|%s\n", icon);
  return 0;
}

int BoxButton(const wchar_t* idText) {
  long id = 0;
  if (!ParseNumber(idText, &id)) return Fail("not a control id", idText);
  HWND box = FindMessageBox();
  if (!box) return Fail("no message box");
  HWND button = FindControl(box, id);
  if (!button || !IsButton(button)) return Fail("no such button in the message box", idText);
  return Click(button, idText);
}

// ---- shell links ---------------------------------------------------------------------------------

// The shell-link object with its IPersistFile, released in reverse order by CloseLink.
struct Link {
  IShellLinkW* link;
  IPersistFile* file;
};

bool OpenLink(Link* l) {
  l->link = nullptr;
  l->file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&l->link))))
    return false;
  if (FAILED(l->link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&l->file)))) {
    l->link->Release();
    l->link = nullptr;
    return false;
  }
  return true;
}

void CloseLink(Link* l) {
  if (l->file) l->file->Release();
  if (l->link) l->link->Release();
}

void PrintLine(const char* key, const wchar_t* value) {
  printf("%s=", key);
  WriteField(value);
  printf("\n");
}

int ReadLink(const wchar_t* path) {
  Link l;
  if (!OpenLink(&l)) return Fail("cannot create the shell-link object");
  int status = 0;
  wchar_t text[MAX_PATH * 4];
  const int n = MAX_PATH * 4;
  if (FAILED(l.file->Load(path, STGM_READ))) {
    status = Fail("cannot load the link", path);
  } else {
    // SLGP_RAWPATH: the target as stored, without the resolution a missing target would trigger.
    if (FAILED(l.link->GetPath(text, n, nullptr, SLGP_RAWPATH))) text[0] = 0;
    PrintLine("path", text);
    if (FAILED(l.link->GetArguments(text, n))) text[0] = 0;
    PrintLine("args", text);
    if (FAILED(l.link->GetWorkingDirectory(text, n))) text[0] = 0;
    PrintLine("workdir", text);
    if (FAILED(l.link->GetDescription(text, n))) text[0] = 0;
    PrintLine("desc", text);
    int index = 0;
    if (FAILED(l.link->GetIconLocation(text, n, &index))) text[0] = 0;
    printf("icon=");
    WriteField(text);
    printf(",%d\n", index);
  }
  CloseLink(&l);
  return status;
}

// Writes a link, so that tests can plant one (a stale shortcut) and check this reader.
int MakeLink(wchar_t** args) {
  Link l;
  if (!OpenLink(&l)) return Fail("cannot create the shell-link object");
  int status = 0;
  if (FAILED(l.link->SetPath(args[1])) || FAILED(l.link->SetArguments(args[2])) ||
      FAILED(l.link->SetWorkingDirectory(args[3])) || FAILED(l.link->SetDescription(args[4])) ||
      FAILED(l.file->Save(args[0], TRUE)))
    status = Fail("cannot write the link", args[0]);
  CloseLink(&l);
  return status;
}

int DestroyWindowOfClass(const wchar_t* className) {
  HWND window = FindWindowW(className, nullptr);
  if (!window) return Fail("no window of class", className);
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, WM_DESTROY, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored))
    return Fail("no answer to WM_DESTROY from a window of class", className);
  return 0;
}

int LangId() {
  printf("0x%04X\n", static_cast<unsigned>(GetSystemDefaultLangID()));
  return 0;
}

int AnsiCodePage() {
  printf("%u\n", static_cast<unsigned>(GetACP()));
  return 0;
}

int HoldFile(const wchar_t* path, const wchar_t* share, const wchar_t* seconds) {
  DWORD mode = 0;
  for (const wchar_t* c = share; *c; c++) {
    if (*c == L'r') mode |= FILE_SHARE_READ;
    else if (*c == L'w') mode |= FILE_SHARE_WRITE;
    else if (*c == L'd') mode |= FILE_SHARE_DELETE;
    else if (*c != L'-') return -1;
  }
  const HANDLE file = CreateFileW(path, GENERIC_READ, mode, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("cannot open", path);
  printf("held\n");
  fflush(stdout);
  Sleep(static_cast<DWORD>(_wtoi(seconds)) * 1000);
  CloseHandle(file);
  return 0;
}

// A rename from inside the prefix meets Wine's sharing checks, which a rename from the Linux
// side passes beneath. Either outcome is a result, printed, not a failure of the probe.
int RenameFile(const wchar_t* from, const wchar_t* to) {
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) {
    printf("moved\n");
  } else {
    printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
  }
  return 0;
}

// ---- the setup's own platform layer --------------------------------------------------------------

// The texts the setup's layer takes: the system's ANSI code page, as the dialog gives them.
bool ToAnsi(const wchar_t* text, char* ansi) {
  return WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, kMaxPath, nullptr, nullptr) > 0;
}

// Wine 8 does not keep a folder's DACL (one set at creation reads back as one made from the Unix
// mode), so the descriptor is caught on its way to the system instead: the probe's own import of
// CreateDirectoryW, which the setup's layer linked into it calls, is pointed at a recorder.
using CreateDirectoryCall = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
CreateDirectoryCall RealCreateDirectory;

BOOL WINAPI RecordCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  const BOOL created = RealCreateDirectory(path, attributes);
  const DWORD error = GetLastError();
  WriteField(path);
  printf("\t%s\t", created ? "created" : error == ERROR_ALREADY_EXISTS ? "exists" : "failed");
  wchar_t* sddl = nullptr;
  if (!attributes || !attributes->lpSecurityDescriptor) {
    printf("inherited");
  } else if (!IsValidSecurityDescriptor(attributes->lpSecurityDescriptor) ||
             !ConvertSecurityDescriptorToStringSecurityDescriptorW(
                 attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl,
                 nullptr)) {
    printf("invalid descriptor");
  } else {
    WriteField(sddl);
    LocalFree(sddl);
  }
  printf("\n");
  SetLastError(error);
  return created;
}

// Points this program's import of kernel32's `name` at `hook`; false when it has none.
bool HookImport(const char* name, void* hook, void** real) {
  BYTE* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const IMAGE_NT_HEADERS* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (const IMAGE_IMPORT_DESCRIPTOR* dll =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; dll++) {
    if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "kernel32.dll") != 0) continue;
    const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; names++, slots++) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME* const import =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(import->Name), name) != 0) continue;
      DWORD protection;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      *real = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

int NewFolders(const wchar_t* target, const wchar_t* other) {
  char targetText[kMaxPath];
  char otherText[kMaxPath];
  if (!ToAnsi(target, targetText) || !ToAnsi(other, otherText)) return Fail("a path does not convert");
  if (!HookImport("CreateDirectoryW", reinterpret_cast<void*>(RecordCreateDirectory),
                  reinterpret_cast<void**>(&RealCreateDirectory))) {
    return Fail("no import of CreateDirectoryW to watch");
  }
  printf("folder path: %d\n", CreateFolderPath(targetText));
  printf("folder path again: %d\n", CreateFolderPath(targetText));
  // Below the target, folders are made relative to its handle and inherit from it; a missing
  // target is not made here (the setup makes it first, as above).
  AppendBackslash(targetText);
  AppendBackslash(otherText);
  char* const folders[] = {targetText, otherText};
  for (char* folder : folders) {
    FILE* file = nullptr;
    printf("entry file: %d\n", PlatformCreateEntryFile(folder, "sub\\new.txt", &file));
    if (file) fclose(file);
  }
  return 0;
}

// Makes the temporary file NAME below FOLDER as the extraction does, with TEXT in it.
int MakeEntryFile(const char* folder, const char* name, const char* text) {
  FILE* file = nullptr;
  const int made = PlatformCreateEntryFile(folder, name, &file);
  if (file) {
    fputs(text, file);
    fclose(file);
  }
  return made;
}

// What stands at NAME below FOLDER: its first line, or "nothing".
void PrintStanding(const char* folder, const char* name) {
  char path[2 * kMaxPath];
  snprintf(path, sizeof path, "%s%s", folder, name);
  char line[64] = "nothing";
  if (FILE* file = fopen(path, "rb")) {
    if (!fgets(line, sizeof line, file)) line[0] = '\0';
    fclose(file);
  }
  printf("%s: %s\n", name, line);
}

// Only the file the run made goes in place, and only once; a file that someone who may write in
// the target put under the temporary file's name between its close and the rename stays there.
int PlantedTemporary(const wchar_t* folder) {
  char folderText[kMaxPath];
  if (!ToAnsi(folder, folderText)) return Fail("a path does not convert");
  AppendBackslash(folderText);
  printf("made: %d\n", MakeEntryFile(folderText, "~made.tmp", "made"));
  printf("replace made: %d\n", PlatformReplaceEntry(folderText, "~made.tmp", "made.txt", false));
  printf("made again: %d\n", MakeEntryFile(folderText, "~again.tmp", "again"));
  printf("replace again: %d\n", PlatformReplaceEntry(folderText, "~again.tmp", "again.txt", false));
  printf("replace again twice: %d\n",
         PlatformReplaceEntry(folderText, "~again.tmp", "again.txt", false));
  printf("plant: %d\n", MakeEntryFile(folderText, "~plant.tmp", "mine"));
  // The file made is moved aside and deleted only once the planted one stands: Windows gives a
  // new file a new index whatever was deleted, while Wine reports the Unix inode, which the file
  // system hands again to a file made right after the deletion.
  char path[2 * kMaxPath];
  char aside[2 * kMaxPath];
  snprintf(path, sizeof path, "%s~plant.tmp", folderText);
  snprintf(aside, sizeof aside, "%s~plant.old", folderText);
  MoveFileA(path, aside);
  if (FILE* planted = fopen(path, "wb")) {
    fputs("planted", planted);
    fclose(planted);
  }
  DeleteFileA(aside);
  printf("replace planted: %d\n", PlatformReplaceEntry(folderText, "~plant.tmp", "plant.txt", false));
  PrintStanding(folderText, "made.txt");
  PrintStanding(folderText, "again.txt");
  PrintStanding(folderText, "plant.txt");
  PrintStanding(folderText, "~plant.tmp");
  return 0;
}

int ShortName(const wchar_t* path) {
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return Fail("no short name for", path);
  WriteUtf8(shortPath);
  printf("\n");
  return 0;
}

int StandingName(const wchar_t* folder, const wchar_t* name) {
  char folderText[kMaxPath];
  char nameText[kMaxPath];
  char standing[kMaxPath];
  if (!ToAnsi(folder, folderText) || !ToAnsi(name, nameText)) return Fail("a text does not convert");
  AppendBackslash(folderText);
  PlatformStandingName(folderText, nameText, standing);
  printf("%s\n", standing);
  return 0;
}

int Run(int argc, wchar_t** argv) {
  if (argc < 2) return -1;
  const wchar_t* command = argv[1];
  wchar_t** a = argv + 2;
  const int n = argc - 2;
  auto is = [&](const wchar_t* name, int count) { return wcscmp(command, name) == 0 && n == count; };
  if (is(L"list", 0)) return ListWindows();
  if (is(L"waitwin", 2)) return WaitWindow(a[0], a[1]);
  if (is(L"controls", 1)) return ListControls(a[0]);
  if (is(L"gettext", 2)) return GetText(a[0], a[1]);
  if (is(L"settext", 3)) return SetText(a[0], a[1], a[2]);
  if (is(L"getcheck", 2)) return GetCheck(a[0], a[1]);
  if (is(L"click", 2)) return ClickControl(a[0], a[1]);
  if (is(L"setcheck", 3)) return SetCheck(a[0], a[1], a[2]);
  if (is(L"caption", 1)) return Caption(a[0]);
  if (is(L"window", 1)) return WindowInfo(a[0]);
  if (is(L"waitbox", 1)) return WaitBox(a[0]);
  if (is(L"boxbutton", 1)) return BoxButton(a[0]);
  if (is(L"destroy", 1)) return DestroyWindowOfClass(a[0]);
  if (is(L"langid", 0)) return LangId();
  if (is(L"acp", 0)) return AnsiCodePage();
  if (is(L"hold", 3)) return HoldFile(a[0], a[1], a[2]);
  if (is(L"move", 2)) return RenameFile(a[0], a[1]);
  if (is(L"newfolders", 2)) return NewFolders(a[0], a[1]);
  if (is(L"planted", 1)) return PlantedTemporary(a[0]);
  if (is(L"shortname", 1)) return ShortName(a[0]);
  if (is(L"standing", 2)) return StandingName(a[0], a[1]);
  if (is(L"lnk", 1) || is(L"mklnk", 5)) {
    CoInitialize(nullptr);
    const int status = n == 1 ? ReadLink(a[0]) : MakeLink(a);
    CoUninitialize();
    return status;
  }
  return -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Binary mode: LF line endings, and UTF-8 bytes passed through as they are.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const int status = Run(argc, argv);
  if (status < 0) {
    fputs(kUsage, stderr);
    return 2;
  }
  fflush(stdout);
  return status;
}
