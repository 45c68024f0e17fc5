#pragma once

// Resource ids of the installer's pictures and texts, shared by the resource
// script and the code.

#define IDB_BACKGROUND 101
#define IDB_BUTTON 102
#define IDB_BUTTON_LIGHT 103
#define IDB_BUTTON_HOVER 104
#define IDB_MINIMISE 105
#define IDB_MINIMISE_HOVER 106
#define IDB_MINIMISE_PRESSED 107
#define IDB_CLOSE 108
#define IDB_CLOSE_HOVER 109
#define IDB_CLOSE_PRESSED 110
#define IDB_FINISHED 111
#define IDB_AGREEMENT_FOOTER 112

// The licence agreement, UTF-8 text with LF line ends.
#define IDR_AGREEMENT 201
