// The restaurant a unit of work serves. Every unit of work (a terminal request, a desk job, a
// ticket upload, a synchronisation run, an upload tick, a certificate download) names its
// restaurant when it starts and keeps it until it ends:
//
//   TRestaurantScope scope(hash);            // this thread now works for that restaurant
//   TDataDesk desk; desk.GetDataOfID(7);     // reads "<data folder>/<hash>.db"
//
// The store answers the connection of the innermost scope of the calling thread (GetConnection),
// so record code never names a file. Scopes nest; each ends on the thread that began it, in the
// reverse order. A scope whose hash is empty or no plain file name serves no restaurant: its
// statements fail and are logged. Using the store outside any scope is a programming error that
// debug builds stop on.
#pragma once

#include "base/JobRunner.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMyConnection;

class TRestaurantScope {
public:
    explicit TRestaurantScope(const std::string& aHash);
    ~TRestaurantScope();
    TRestaurantScope(const TRestaurantScope&) = delete;
    TRestaurantScope& operator=(const TRestaurantScope&) = delete;

    // The restaurant's hash; empty when the scope serves none.
    const std::string& Hash() const { return FHash; }
    // Moves the rest of this unit of work to another restaurant (the offline search found the
    // terminal in that restaurant's file). Connections handed out before stay valid until the
    // scope ends.
    void Switch(const std::string& aHash);
    // The restaurant's connection, opened on first use and kept while the scope lives.
    TMyConnection& Connection();

    // The calling thread's innermost scope; nullptr outside every scope.
    static TRestaurantScope* Current();
    // Its hash; empty outside every scope.
    static std::string CurrentHash();

private:
    std::string FHash;
    std::shared_ptr<TMyConnection> FConnection;
    std::vector<std::shared_ptr<TMyConnection>> FFormer;  // connections of a hash switched away from
    TRestaurantScope* FOuter;
};

// Starts aBody as a background job of the process's runner (base/JobRunner): on a worker thread,
// inside the scope of aJob's restaurant, which ends with the job; with no restaurant, outside every
// scope (work that serves several restaurants enters each one's scope itself). False when the job
// did not start.
bool StartJob(TJobInfo aJob, std::function<void()> aBody, TJobStart aStart = TJobStart::Always);
