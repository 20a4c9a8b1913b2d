// Resource and control ids of the setup dialog, shared by the resource script and the code.
//
// Plain macros, because the resource compiler reads this file too and understands nothing else.
#pragma once

#define IDD_SETUP 100           // the dialog template
#define IDB_PRODUCT 1           // the product picture
#define IDI_SETUP 1             // the icon group (the file's icon only)

#define IDC_OK 1                // "OK": runs the install
#define IDC_EXIT 2              // "Exit" / "Beenden"; Escape arrives as this command too
#define IDC_BROWSE 7            // "...": the folder-browse dialog
#define IDC_TITLE 101           // product name and version in the title font
#define IDC_TARGET_LABEL 102    // "Install to:"
#define IDC_TARGET 103          // the target folder
#define IDC_LANGUAGE_GROUP 104  // frames the language boxes
#define IDC_START_MENU 105      // Start-menu entry
#define IDC_DESKTOP 106         // desktop icon
#define IDC_PROGRESS 107        // the entry being installed; hidden until OK
#define IDC_GERMAN 201          // "Deutsch": the German pack
#define IDC_ENGLISH 202         // "English": the English pack
#define IDC_OTHER_LANGUAGES 203 // every other language pack
