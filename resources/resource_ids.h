/* Resource and control ids, shared by installer.rc and the Windows code. */
#pragma once

#define IDR_PATCHDATA 101 /* type "PATCHDATA": the package */
#define IDD_PROGRESS 101  /* the progress dialog */
#define IDI_APP 102       /* the icon group */
#define IDR_MESSAGES 103  /* type "LOCAL": the message text */
#define IDC_STATUS 1005   /* the progress dialog's status line */
#define IDC_PROGRESS 1006 /* the progress dialog's bar, under the status line */
#define PROGRESS_RANGE 1000 /* the bar's full position: thousandths of the work */
