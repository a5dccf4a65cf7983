// A class's private broadcast channel, joined the one way the server accepts.

import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";

/**
 * Creates the private channel, lets `register` add its handlers, and joins it once the socket holds
 * the sign-in's token, else the server refuses the join. It joins even if handing the token over
 * failed: the join then fails visibly. The returned function leaves the channel; a join still
 * waiting for the token never starts.
 */
export function joinPrivateChannel(
  client: SupabaseClient,
  name: string,
  register: (channel: RealtimeChannel) => void,
  onStatus?: (state: string) => void,
): () => void {
  let left = false;
  const channel = client.channel(name, { config: { private: true } });
  register(channel);
  client.realtime
    .setAuth()
    .catch(() => undefined)
    .then(() => {
      if (!left) channel.subscribe(onStatus);
    });
  return () => {
    left = true;
    void client.removeChannel(channel).catch(() => undefined);
  };
}
