# The local chain and the local backend as the game's own commands start them (scripts/run for
# the desktop, scripts/web for the browser): sourced, not run. One data folder holds both: the
# chain's state (the same accounts, contracts and holdings from run to run), its deployment, the
# backend's database (which belongs to that deployment), their logs and the settings written for
# this run. Every wait is bounded; every refusal is one line on standard error.
#
#   stack_ports_free PORT CHAIN_PORT       refuse ports another program holds
#   stack_start_chain DATA CHAIN_PORT      start the chain and wait for its deployment
#   stack_write_settings DATA PORT         the game's and the backend's settings for this run
#   stack_start_backend DATA PORT BUILD [ARGS...]   start the backend, wait until it listens
#   stack_stop                             stop both (the EXIT trap the starter sets)
# After stack_start_chain: $stack_deployment; after stack_write_settings: $stack_run_settings
# (the game's) and $stack_server_settings (the backend's); after stack_start_backend:
# $stack_server (its process id).

stack_chain=""
stack_server=""

# Another program on a port would be played against as if it were ours: refuse at once.
stack_ports_free() {
  local p what
  for p in "$1" "$2"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      what=backend
      [ "$p" = "$2" ] && what=chain
      echo "port $p (the local $what's) is taken by another program; stop it or choose another" \
        "port with ENDLESS_PORT / ENDLESS_CHAIN_PORT" >&2
      return 1
    fi
  done
}

stack_stop() {
  local pid
  for pid in $stack_server $stack_chain; do kill "$pid" 2>/dev/null || true; done
  for pid in $stack_server $stack_chain; do wait "$pid" 2>/dev/null || true; done
}

# The last line a program wrote about why it stopped, for a one-line refusal.
stack_why() { grep -E "$2" "$1" | tail -n 1 || true; }

# The chain deploys the game's contracts and mints the demo holdings on its first start and
# loads them from its state on later ones; then it writes their addresses, which the backend
# serves and checks game starts against.
stack_start_chain() {
  local data=$1 chain_port=$2
  stack_deployment="$data/chain.json"
  rm -f "$stack_deployment"
  node "$stack_root/devchain/chain.mjs" start --out "$stack_deployment" --port "$chain_port" \
    --state "$data/chain" >"$data/chain.log" 2>&1 &
  stack_chain=$!
  # Bounded wait for the deployment (the first start also compiles the contracts).
  for _ in $(seq 1 600); do
    if [ -s "$stack_deployment" ]; then return 0; fi
    if ! kill -0 "$stack_chain" 2>/dev/null; then
      echo "the local chain did not start: $(stack_why "$data/chain.log" '^devchain:')" \
        "(see $data/chain.log; $stack_command --reset starts afresh)" >&2
      return 1
    fi
    sleep 0.2
  done
  echo "the local chain did not deploy within 120 s; see $data/chain.log" >&2
  return 1
}

# The game's settings: the player's file with this run's addresses (the backend's port, the links
# it serves, the chain's RPC address). The backend's: the same with its own values; it mints the
# free NFT through the chain's deployer account (it owns the collection), signed by the node, and
# pays withdrawals from the chain's payer account with the payer's key that the chain keeps in
# its folder: a node loaded from its state signs no transaction it is only to return. The key
# reaches the backend in its own settings file (the owner's only), never on a command line.
stack_write_settings() {
  local data=$1 port=$2
  stack_run_settings="$data/run-settings.json"
  stack_server_settings="$data/server-settings.json"
  (umask 077 && node -e '
    const fs = require("fs");
    const [settings, deployment, out, serverOut, port, payerKeyFile] = process.argv.slice(1);
    const s = JSON.parse(fs.readFileSync(settings, "utf8"));
    const rpc = JSON.parse(fs.readFileSync(deployment, "utf8")).rpc;
    const base = `http://127.0.0.1:${port}`;
    s.TestServerAddress = `${base}/bogsprint/v1`;
    s.ProductionServerAddress = `${base}/api/v1`;
    s.CommunityLink = `${base}/links/community`;
    s.OpenseaLink = `${base}/links/collection-a`;
    s.ElementLink = `${base}/links/collection-b`;
    s.SogaLink = `${base}/links/market`;
    s.WalletRpcAddress = rpc;
    fs.writeFileSync(out, JSON.stringify(s, null, 2) + "\n", {mode: 0o600});
    const payerKey = fs.readFileSync(payerKeyFile, "utf8").trim();
    s.devserver = Object.assign({}, s.devserver, {chainRpc: rpc, minterUnlocked: true,
                                                     payerUnlocked: false, payerKey});
    fs.writeFileSync(serverOut, JSON.stringify(s, null, 2) + "\n", {mode: 0o600});
  ' "$data/settings.json" "$stack_deployment" "$stack_run_settings" "$stack_server_settings" \
    "$port" "$data/chain/payer.key")
}

stack_start_backend() {
  local data=$1 port=$2 build=$3 line
  shift 3
  "$build/devserver/endless-server" --settings "$stack_server_settings" --port "$port" \
    --db "$data/server.db" --chain "$stack_deployment" "$@" >"$data/server.log" 2>&1 &
  stack_server=$!
  # Bounded wait for our own backend's line that it listens (not merely for something on the
  # port, which may be another program).
  for _ in $(seq 1 300); do
    if grep -q "^endless-server listening on" "$data/server.log"; then return 0; fi
    if ! kill -0 "$stack_server" 2>/dev/null; then
      line=$(stack_why "$data/server.log" 'endless-server: ')
      case "$line" in
        *"cannot listen"*) echo "port $port (the local backend's) is taken by another program" >&2 ;;
        *) echo "the local backend did not start: ${line:-see $data/server.log}" >&2 ;;
      esac
      return 1
    fi
    sleep 0.1
  done
  echo "the local backend did not start within 30 s; see $data/server.log" >&2
  return 1
}
