// One serial port as the program knows it: what to open, what it is called and what it is, and
// the name that stays with the board when it comes back on another device node.
#pragma once

#include <cstdint>
#include <string>

struct PortEntry {
    // What open() is given: "/dev/ttyUSB0", "COM5", or a link in ZERAVEL_PORTS_DIR.
    std::string port;
    // Short name the entry shows: "ttyUSB0", "COM5", the link's name; for a ZERAVEL_PORTS entry
    // the path as given.
    std::string name;
    // What it is: "CP2102 USB to UART Bridge Controller"; empty when unknown.
    std::string description;
    // The device node it reaches now ("/dev/ttyUSB0", "/dev/pts/4"); the port when unknown.
    std::string device;
    // Stays with the board across a replug: the /dev/serial/by-id name, a ZERAVEL_PORTS_DIR
    // link's name; otherwise the port.
    std::string identity;
    // True when `identity` names one board only (a USB serial number is in it, or it is a link
    // somebody made for that board): only then may a returning port be opened by itself.
    bool uniqueIdentity = false;
    // USB vendor and product id, when `usb`.
    bool usb = false;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serialNumber;  // the USB serial number; empty when the adapter has none
    // The platform's hardware id as listed (Windows: "USB\VID_0403&PID_6001&REV_0600"; Linux:
    // "USB VID:PID=0403:6001 SER=A50285BI"); empty when unknown.
    std::string hardwareId;

    // "ttyUSB0 – CP2102 USB to UART Bridge Controller", or the name alone without a description
    // (or when the description only repeats it).
    std::string label() const;
    // "0403:6001", empty when not a USB device.
    std::string usbIds() const;
};
