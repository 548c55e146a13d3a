/* The product's names in the installer's version resource: read by installer.rc and by the
   tools that write the resource anew when they attach a package. */
#pragma once

#define PRODUCT_NAME "Quillmoor"
#define COMPANY_NAME "Brelvane"
#define FILE_DESCRIPTION "Quillmoor patch installer"
#define ORIGINAL_FILE_NAME "patch_installer.exe"
/* The copyright line, where the patch's author gives none of their own. */
#define COPYRIGHT "Copyright (C) Brelvane"
