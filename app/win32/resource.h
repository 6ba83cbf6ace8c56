// Resource IDs of the Windows program, one range per kind. Used by rendalo.rc and by the
// window code; plain macros, because the resource compiler reads this file too.
#pragma once

// Icons: 100-199.
#define IDI_RENDALO 100

// Bitmaps: 200-299. Each glyph is 32 x 16: the normal image, then the disabled one.
#define IDB_GLYPH_START 200
#define IDB_GLYPH_EXIT 201
#define IDB_GLYPH_OPEN 202

// Controls of the main window: 1000-1099, in creation order.
#define IDC_STATUSBAR1 1001
#define IDC_PROGRESSBAR1 1002
#define IDC_GROUPBOX1 1003
#define IDC_SELDEVICE 1004
#define IDC_GROUPBOX2 1005
#define IDC_EDIT1 1006
#define IDC_BITBTN1 1007
#define IDC_LISTBOX1 1008
#define IDC_BITBTN2 1009
#define IDC_BITBTN3 1010

// The version resource and the application manifest use the system's fixed IDs
// (VS_VERSION_INFO and CREATEPROCESS_MANIFEST_RESOURCE_ID, both 1).
