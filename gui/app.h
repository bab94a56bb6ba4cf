// The application object and the exception policy of the event loop.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

// An exception of the application that carries a message text for its report.
class MessageException {
public:
    explicit MessageException(const wxString& message) : message_(message) {}
    const wxString& GetMessage() const { return message_; }

private:
    wxString message_;
};

// A failure that is reported as a warning and survived.
class MyException : public MessageException {
public:
    using MessageException::MessageException;
};

// A failure that ends the program.
class UnhandledException : public MessageException {
public:
    using MessageException::MessageException;
};

class RtcmApp : public wxApp {
public:
    bool OnInit() override;
    void OnUnhandledException() override;
    bool OnExceptionInMainLoop() override;
};
