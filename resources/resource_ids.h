/* Resource and control ids, shared by installer.rc and the Windows code. */
#pragma once

#define IDR_PATCHDATA 101 /* type "PATCHDATA": the package */
#define IDD_PROGRESS 101  /* the progress dialog */
#define IDI_APP 102       /* the icon group */
#define IDR_MESSAGES 103  /* type "LOCAL": the message text */
#define IDC_STATUS 1005   /* the progress dialog's status line */
