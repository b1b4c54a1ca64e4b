#pragma once

#include "WindowDefinition.h"

class TForm;

// Builds a form from its window definition: sets the form's properties,
// creates each component in the stored order with the form as owner, sets
// its properties and binds its events to the form's slots of the names
// given. Anything in the definition that does not resolve raises
// EComponentError naming it; nothing is skipped.
class FormLoader {
public:
    explicit FormLoader(TForm* form)
        : m_form(form)
    {
    }

    void load(const WindowDefinition& definition) const;
    // Reads the definition stored at path, loads it and scales the form to
    // the screen it stands on.
    void load(const QString& path) const;

private:
    TForm* m_form;
};
