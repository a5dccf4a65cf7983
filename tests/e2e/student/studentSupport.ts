// What the student-site tests share: a teacher's client that creates classes and hears the class's
// channels, and the address of the stack's student site.
import type { SupabaseClient } from "@supabase/supabase-js";
import { signedIn } from "../../backend/gatewaySupport";
import { eventually, ok, stackBackend } from "../support/backend";

export interface Heard {
  event: string;
  payload: Record<string, unknown>;
}

export interface ClassOfTeacher {
  teacher: SupabaseClient;
  id: string;
  code: string;
}

export function studentSiteOrigin(): string {
  const url = process.env.TV_TEST_STUDENT_URL;
  if (!url) throw new Error("TV_TEST_STUDENT_URL is not set; run the test through scripts/test-e2e.sh.");
  return url;
}

export async function startClass(): Promise<ClassOfTeacher> {
  const teacher = await signedIn(stackBackend());
  const session = await ok<{ id: string; code: string }>(teacher.rpc("create_session", { p_title: null }), "create_session");
  return { teacher, id: session.id, code: session.code };
}

/** Everything broadcast on a private topic from now on, as the teacher's program would hear it. */
export async function hear(client: SupabaseClient, topic: string): Promise<Heard[]> {
  await client.realtime.setAuth();
  const heard: Heard[] = [];
  const channel = client.channel(topic, { config: { private: true } });
  channel.on("broadcast", { event: "*" }, (message) => heard.push({ event: message.event, payload: message.payload as Record<string, unknown> }));
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`joining ${topic} took over 10 s`)), 10_000);
    channel.subscribe((status) => {
      if (status === "SUBSCRIBED") {
        clearTimeout(timer);
        resolve();
      } else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") {
        clearTimeout(timer);
        reject(new Error(`joining ${topic}: ${status}`));
      }
    });
  });
  return heard;
}

/** The first broadcast of that event whose payload passes `test`, within 10 s. */
export function heardEvent(heard: Heard[], event: string, test: (payload: Record<string, unknown>) => boolean = () => true) {
  return eventually(`a ${event} broadcast`, () => heard.find((h) => h.event === event && test(h.payload))?.payload);
}
