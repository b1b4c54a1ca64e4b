/*
 * Keeps one title for the whole process, empty until setTitle is called.
 */
#include "TApplication.h"

namespace {

QString& applicationTitle()
{
    static QString title;
    return title;
}

}

QString TApplication::title() { return applicationTitle(); }

void TApplication::setTitle(const QString& title) { applicationTitle() = title; }
