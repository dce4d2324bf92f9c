/* header_c_check.c - the public header compiles as plain C, record and all. */
#include "zrpropfile.h"

const zrModuleInfo *zrHeaderCheckRecord(void) { return &zrmoduleinfo; }
