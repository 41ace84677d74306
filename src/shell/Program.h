// Program entry: the application object with its title, the main window (whose creation runs
// the start-up sequence) and the text window, ready for the event loop.
#pragma once
#include <memory>

#include "shell/Unit1.h"
#include "shell/Unit2.h"
#include "toolkit/Application.h"

namespace orv {

class Program {
public:
    Program(Backend& backend, StoryFiles files);
    ~Program();
    Application app;
    std::unique_ptr<TOrvane_Demo> Orvane_Demo;
    std::unique_ptr<TForm2> Form2;
    // Run the event loop until the application ends or the back end has nothing more to give.
    void Run() { app.Run(); }

    // The reader's modes: Ctrl held to skip, and the Next prompt answering itself.
    struct ReaderModes {
        bool skip = false;
        bool autoAdvance = false;
    } Modes;
};

}  // namespace orv
