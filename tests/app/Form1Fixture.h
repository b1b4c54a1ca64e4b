/*
 * Gives each test a TForm1 whose HOME is a scratch directory and whose handler errors end up in
 * m_errors. Tests fire timers with tick and compare the recording file through the read and write
 * helpers. SetUp redirects HOME and the sink before it builds the form, and TearDown undoes this
 * in reverse.
 */
#pragma once

#include "Form1Facts.h"

#include <app/Unit1.h>

#include <window/Dispatch.h>
#include <window/TTimer.h>

#include <HomeGuard.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The real main window, with HOME (where the recording file lives) in a
// temporary directory and the exceptions that leave handlers recorded.
class Form1Fixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_homeGuard.emplace(m_home.path().toStdString());
        m_previousSink =
            Dispatch::setExceptionSink([this](const std::exception& error) { m_errors.push_back(error.what()); });
        m_form = std::make_unique<TForm1>(RegionalSettings::fromKeys({}));
    }

    void TearDown() override
    {
        // The form goes first, while HOME and the sink are still redirected.
        m_form.reset();
        Dispatch::setExceptionSink(std::move(m_previousSink));
        m_homeGuard.reset();
    }

    QString recordingPath() const { return Form1Facts::recordingFileIn(m_home.path()); }

    void writeRecording(const QByteArray& bytes) const
    {
        QFile file(recordingPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readRecording() const
    {
        QFile file(recordingPath());
        // The marker tells a file that cannot be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

    // Delivered through Dispatch, so a handler's exception reaches the sink.
    static void tick(TTimer* timer) { Dispatch::deliver(timer->onTimer(), timer); }

    QTemporaryDir m_home;
    std::optional<HomeGuard> m_homeGuard;
    std::vector<std::string> m_errors;
    Dispatch::ExceptionSink m_previousSink;
    std::unique_ptr<TForm1> m_form;
};
