#include "shell/Program.h"

namespace orv {

Program::Program(Backend& backend, StoryFiles files) : app(backend, std::move(files)) {
    app.Title = "Orvane Demo";
    Orvane_Demo = std::make_unique<TOrvane_Demo>(app);
    Form2 = std::make_unique<TForm2>(app);
    Orvane_Demo->Form2 = Form2.get();
}

Program::~Program() {
    // The text window holds controls the main window owns; they go with their owner first.
    Orvane_Demo.reset();
    Form2.reset();
}

}  // namespace orv
