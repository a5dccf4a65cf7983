// The student site's one page: which view the address asks for.
import type { SupabaseClient } from "@supabase/supabase-js";
import { ClassPage } from "./ClassPage";
import { JoinPage, MissingPage } from "./JoinPage";
import { RemotePage } from "./RemotePage";
import { usePathname } from "./navigation";
import { routeOf } from "./routes";

export function App({ client }: { client: SupabaseClient }) {
  const route = routeOf(usePathname());
  switch (route.page) {
    case "join":
      return <JoinPage />;
    case "class":
      return <ClassPage key={route.code} client={client} code={route.code} />;
    case "remote":
      return <RemotePage client={client} token={route.token} />;
    default:
      return <MissingPage />;
  }
}
