#pragma once
// The clipboard transport of the card editor: copy and paste of card
// controls go through the system clipboard in a private format (a MIME type
// of its own, registered once under the name "QmrFormwright"). A payload
// writes itself twice, first measuring and then into a block of exactly that
// size, and reads itself from the clipboard's bytes with every read checked
// against the block's end.

#include <QString>

class ClipboardObject;
class QMimeData;

class Clipboard
{
public:
    // The MIME type a registered format name travels under.
    static QString soMimeType(const QString &formatName);

    Clipboard() = default;
    virtual ~Clipboard() = default;

    // Registers the format once; false when one is already registered or the
    // name is empty.
    bool mbRegister(const QString &formatName);
    bool mbIsRegistered() const { return !m_mime.isEmpty(); }
    // A format is registered and the clipboard holds data of it.
    bool mbIsAvailable() const;
    // Whether the clipboard can be used now (false without a registered
    // format or without a clipboard).
    bool mbOpen() const;
    // Hands the clipboard's data to the payload; false without data of the
    // format (the payload is then not called) or when the payload refuses.
    bool mbGetData(ClipboardObject &payload) const;
    // Measures, writes and puts the payload on the clipboard, replacing its
    // contents; false (and the clipboard unchanged) when either pass fails.
    bool mbSetData(ClipboardObject &payload);

    // The process's transport, registered by the application at start-up.
    static Clipboard &instance();

private:
    QString m_mime;
};
