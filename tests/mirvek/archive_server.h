// A server for the sample archive's tests: srvA for every source, with a
// stand-in as the fetch program that copies files from <archive>/remote/srvA,
// set up for the life of the object; the configuration is put back after it.
#pragma once

#include "config_reset.h"
#include "support.h"

#include <filesystem>
#include <string>

struct ArchiveServer {
    ArchiveServer(const std::string &root, const std::string &standin)
        : remote(root + "/remote/srvA"), dbCfg(root + "/config/DB.cfg"), fetch(root + "/bin/fetch_data"),
          kept(kombra_test::ReadFile(dbCfg.string())),
          env{{"KOMBRA_STANDIN_REMOTE", root + "/remote"}, {"KOMBRA_STANDIN_ARCHIVE", root + "/data"}}
    {
        namespace fs = std::filesystem;
        cfg_test::ResetConfiguration();
        fs::create_directories(remote);
        fs::create_directories(fetch.parent_path());
        std::string cfg = kept;
        const std::size_t items = cfg.find("ITEMS ");
        if (items != std::string::npos)
            cfg.insert(cfg.find('\n', items), " \"NetID\"");
        kombra_test::WriteFile(dbCfg.string(), cfg + "NetID.VALUE \"srvA\"\n");
        fs::create_symlink(kombra_test::ToolsDir() + "/standins/" + standin, fetch);
    }
    ~ArchiveServer()
    {
        std::filesystem::remove(fetch);
        kombra_test::WriteFile(dbCfg.string(), kept);
        cfg_test::ResetConfiguration();
    }
    ArchiveServer(const ArchiveServer &) = delete;
    ArchiveServer &operator=(const ArchiveServer &) = delete;
    const std::filesystem::path remote, dbCfg, fetch;
    const std::string kept;
    const kombra_test::ScopedEnv env[2];
};
