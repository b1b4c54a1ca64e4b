#include "Form1Facts.h"

#include <app/Unit1.h>

#include <files/RecordingPath.h>
#include <window/WindowDefinition.h>

namespace Form1Facts {

int recordingIntervalMs()
{
    static const WindowDefinition form = WindowDefinition::read(QStringLiteral(":/TFORM1"));
    for (const WindowDefinition& control : form.children) {
        if (control.name != QLatin1String("Timer2"))
            continue;
        for (const WindowDefinition::Property& property : control.properties) {
            if (property.name == QLatin1String("Interval"))
                return property.value.integer;
        }
    }
    qFatal("app/Form1.def gives Timer2 no Interval");
}

// The program maps its name against its own HOME: the part after this
// process's home is the same under any other.
QString recordingFileIn(const QString& home)
{
    const std::string mapped = RecordingPath::map(TForm1::recordingFileName);
    return home + QString::fromStdString(mapped.substr(RecordingPath::home().size()));
}

}
