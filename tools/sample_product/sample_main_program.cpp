// Stand-in for the product's main program (installed as MRVN.EXE in the sample product).
//
// The setup closes a running copy of the product before it shows its dialog: it looks for a
// top-level window of the product's class and sends it WM_DESTROY. This program exists so that
// the end-to-end tests have such a window to close: one small window of class
// kProduct.productClass with a line of text, which ends the program with exit code 0 as soon as
// WM_DESTROY arrives, from its own close box or from another process.
#include <windows.h>

#include "settings/product_settings.h"

namespace {

constexpr int kTextId = 100;  // the static text line, for the tests' window probe
const char kText[] = "Morvane sample program: a stand-in for the file manager.";

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // Another process's WM_DESTROY does not destroy the window; ending the loop does, since
    // the process then exits.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kProduct.productClass;
  if (!RegisterClassA(&windowClass)) return 1;

  HWND window = CreateWindowExA(0, kProduct.productClass, kProduct.productName,
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 420, 110,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  HWND text = CreateWindowExA(0, "STATIC", kText, WS_CHILD | WS_VISIBLE, 12, 16, 380, 20, window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance,
                              nullptr);
  SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  ShowWindow(window, showCommand);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
