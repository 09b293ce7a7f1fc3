// Base of the processors of terminal requests: the request parsed again, and the terminal that
// sent it, checked against the stored terminal records.
#pragma once

#include "api/MethodProcessor.h"
#include "store/ClientsClasses.h"

class TTerminalProcessor : public TMethodProcessor {
  public:
    using TMethodProcessor::TMethodProcessor;

  protected:
    // Parses Command into Request (an empty object when it is none) and reads the terminal's
    // credentials, address and host name into Client.
    void ReadRequest();
    // The terminal is known: well-formed credentials ("BAR" type, login, application key, device)
    // that match a stored terminal record, online and offline. Offline the record may be found in
    // another restaurant's file, which the shared connection then moves to. Otherwise the response
    // gets error 1002 and the answer is false.
    bool CheckClient();
    // Error 1002 "Unknown input data".
    void SetUnknownInputData();

    TJson Request = TJson::object();
    TClient Client;
};
