// The setup program's version and product strings: its version resource, its manifest (the build
// reads the file version and description from here) and the product settings all take them from
// this one place.
//
// Plain macros, because the resource compiler and CMake read this file too. The file version is the
// setup program's own; the product version is the one the dialog's title line shows.
#pragma once

#define SETUP_FILE_VERSION 5, 1, 0, 0
#define SETUP_FILE_VERSION_TEXT "5.1.0.0"
#define SETUP_DESCRIPTION "Setup"
#define SETUP_FILE_NAME "Setup.exe"
#define SETUP_PRODUCT_VERSION 3, 57, 0, 0
#define SETUP_PRODUCT_VERSION_TEXT "3.57"
#define SETUP_PRODUCT_NAME "Morvane"
