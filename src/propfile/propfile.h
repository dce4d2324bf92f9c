// propfile.h - libzrPropFile, the property-file object: one property tree,
// the file it was last loaded from, and the save-on-close switch.
#ifndef ZR_PROPFILE_PROPFILE_H
#define ZR_PROPFILE_PROPFILE_H

#include <cstdint>

#include "object/handle.h"
#include "tree/tree.h"

class libzrPropFile : public zrModuleHandle {
public:
    libzrPropFile();
    // Saves on close when switched on, changed and loaded from a file.
    ~libzrPropFile() override;

    // The operation table: property, load and save operations.
    bool dispatch(uint32_t code, void *param) override;

    zrPropertyTree tree;         // root named "zrproperty"
    char16_t *fileName = nullptr; // name of the last load request, as given
    uint8_t saveOnClose = 0;     // 1 after ZRPF_AUTOSAVE, never cleared
    uint8_t modified = 0;        // 1 after a successful change
};

#endif
