// Where students type the class code that the teacher shows.
import { useState, type FormEvent } from "react";
import { holdComposingEnter } from "../../web/lib/composingEnter";
import { codeRefusal } from "./useJoin";
import { navigate } from "./navigation";
import { classPath, normalizeCode } from "./routes";

export function JoinPage() {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const code = normalizeCode(text);
    if (code === "") return;
    const refusal = codeRefusal(code);
    if (refusal !== null) {
      setError(refusal);
      return;
    }
    navigate(classPath(code));
  };

  return (
    <main className="tv tv-page">
      <header className="tv-top">
        <h1 className="tv-title">Join a class</h1>
      </header>
      <form className="tv-card tv-join" onSubmit={submit}>
        <label htmlFor="tv-join-code">Class code</label>
        <input
          id="tv-join-code"
          className="tv-code-input"
          value={text}
          placeholder="ABC-234"
          autoComplete="off"
          autoCapitalize="characters"
          spellCheck={false}
          maxLength={20}
          autoFocus
          onKeyDown={holdComposingEnter}
          onChange={(event) => {
            setText(event.target.value);
            setError(null);
          }}
        />
        <button type="submit" className="tv-btn is-primary" disabled={normalizeCode(text) === ""}>
          Join
        </button>
        {error && (
          <p className="tv-note is-error" role="alert">
            {error}
          </p>
        )}
        <p className="tv-note">No sign-up needed. Your questions are anonymous.</p>
      </form>
    </main>
  );
}

export function MissingPage() {
  return (
    <main className="tv tv-page">
      <header className="tv-top">
        <h1 className="tv-title">Page not found</h1>
      </header>
      <section className="tv-card">
        <p>There is nothing at this address. To take part in a class, enter its code.</p>
        <a className="tv-btn is-primary" href="/join">
          Go to the join page
        </a>
      </section>
    </main>
  );
}
