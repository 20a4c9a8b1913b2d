// Stand-in for the product's uninstaller (installed as UnInst.exe in the sample product).
//
// The setup registers this file as the product's uninstall command. The stand-in only says what
// it is in a message box and exits with code 0; it removes nothing, so that a test that starts
// it from the uninstall entry can see that the entry points at a working program.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MessageBoxA(nullptr, "This is the sample uninstaller of Morvane. It removes nothing.",
              "Morvane Uninstall", MB_OK | MB_ICONINFORMATION);
  return 0;
}
