// A stand-in seed with a large catalogue: the demo restaurant's document (quelmar-cloud-sim
// --print-seed) with its own hash, one account that takes any device id, and a generated catalogue
// of aProducts products in 20 categories.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace bench {

struct TSeedOptions {
    int Products = 20000;
    std::string Hash = "quelmar-bench";
    std::string Login = "bench";
    std::string AppKey = "bench-app-key";
};

// aDemo is the --print-seed document; answers the seed to serve.
nlohmann::ordered_json BenchSeed(const nlohmann::ordered_json& aDemo, const TSeedOptions& aOptions);

}  // namespace bench
