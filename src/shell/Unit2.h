// The text window: a borderless window that floats above the main window and, after the
// boot, holds the text surface and the cursor.
#pragma once
#include "toolkit/Application.h"
#include "toolkit/Controls.h"

namespace orv {

class TForm2 : public TForm {
public:
    explicit TForm2(Application& app);
    // Closing the text window ends the application at once.
    void FormClose(TForm* sender);
};

}  // namespace orv
