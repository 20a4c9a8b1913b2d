// What the setup-rule tests share: a fresh process state, the dialog's opening sequence and its
// clicks, as the dialog procedure runs them.
#pragma once

#include "fake_dialog.h"

// Program start: every pack selected, no interface language yet, an English fake system.
void ResetSetupState();

// The language part of the dialog's initialisation, in its order: the default folder (which may
// detect the packs of a previous install), the German default, then boxes, texts and the rule
// that German or English stays chosen. Returns the default folder.
std::string OpenDialog(FakeDialog& dialog);

// A click on a check box: its state flips, and for Deutsch and English the dialog's handler runs.
void ClickBox(FakeDialog& dialog, int boxId);
