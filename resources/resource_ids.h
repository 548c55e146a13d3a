/* Resource types and ids, and control ids: the one place that names them. installer.rc and
   the C++ code include it; cmake/ResourceIds.cmake and resource_ids.py read it for the build
   and the Python tests. */
#pragma once

/* The two resources a patch author attaches. Types are bare words, as installer.rc needs
   them; C++ takes them as text through RESOURCE_TYPE_TEXT. */
#define IDR_PATCHDATA_TYPE PATCHDATA
#define IDR_PATCHDATA 101 /* the package */
#define IDR_MESSAGES_TYPE LOCAL
#define IDR_MESSAGES 103  /* the message text */

#define IDD_PROGRESS 101  /* the progress dialog */
#define IDI_APP 102       /* the icon group */
#define IDC_STATUS 1005   /* the progress dialog's status line */
#define IDC_PROGRESS 1006 /* the progress dialog's bar, under the status line */
#define PROGRESS_RANGE 1000 /* the bar's full position: thousandths of the work */

/* A type word above as a string literal, e.g. RESOURCE_TYPE_TEXT(IDR_PATCHDATA_TYPE). */
#define RESOURCE_TYPE_TEXT(type) RESOURCE_TYPE_TEXT_OF_WORD(type)
#define RESOURCE_TYPE_TEXT_OF_WORD(word) #word
